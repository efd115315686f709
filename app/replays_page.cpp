/*
 * Lists the kept recordings as rows and hands the chosen file to the host's services. The folder
 * is read once, when the page is made, and rows() builds from that list on each call. Rows for
 * saving or opening a file appear only where the host supplies that service. Playing and opening
 * close the page first, while saving leaves it open.
 */
#include "app/replays_page.h"

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "app/console_page.h"
#include "app/replays.h"

namespace app {

namespace {

// Indexed by position in the list, so there must be at least kRecentRecordings names.
const char* const kWhich[] = {"LAST RUN", "RUN BEFORE", "THIRD LAST RUN"};

// How long it plays and when it was played: "2:05  02 JAN 10:43".
std::string lengthAndDate(const runner::RecentReplay& r) {
    std::string out = runner::playLength(r.frames);
    // A time of 0 means it could not be read, so the length stands alone.
    if (!r.when) return out;
    char when[32];
    std::tm local{};
    localtime_r(&r.when, &local);
    std::strftime(when, sizeof when, "  %d %b %H:%M", &local);
    // toupper() is undefined for negative values, which a plain char can hold; hence the cast.
    for (char* c = when; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return out + when;
}

class ReplaysPage : public ConsolePage {
public:
    explicit ReplaysPage(PageHost& host) : host_(host), kept_(runner::recentReplays(host.services().replaysFolder)) {}
    std::string name() const override { return "replays"; }
    std::string title() const override { return "REPLAYS"; }
    std::vector<PageRow> rows() override {
        PageServices& services = host_.services();
        std::vector<PageRow> rows;
        auto act = [this](const std::function<void(const std::string&)>& what,
                          const std::string& file) -> std::function<void()> {
            // Without the service the row is still listed, but has no action.
            if (!what) return nullptr;
            // The action runs after rows() has returned, so it holds copies of the service and the
            // path.
            return [this, what, file] {
                host_.closePage();
                what(file);
            };
        };
        for (size_t i = 0; i < kept_.size(); ++i)
            rows.push_back({kWhich[i], lengthAndDate(kept_[i]),
                            act(services.playReplay, kept_[i].file), {}});
        if (kept_.empty()) rows.push_back({"NO RECORDINGS YET", "", {}, {}});
        if (services.saveReplay)
            for (size_t i = 0; i < kept_.size(); ++i)
                rows.push_back({std::string("SAVE ") + kWhich[i] + " TO A FILE", "",
                                [save = services.saveReplay, file = kept_[i].file] { save(file); }, {}});
        if (services.openReplayFile)
            rows.push_back({"OPEN A RECORDING FILE", "", [this, open = services.openReplayFile] {
                                host_.closePage();
                                open();
                            }, {}});
        rows.push_back({"BACK TO THE MENU", "", [this] { host_.openPage("menu"); }, {}});
        return rows;
    }
    std::string note() const override {
        return kept_.empty() ? "Every run is kept: play a game,\nthen watch it here." : "S/P: watch it again";
    }

private:
    PageHost& host_;
    std::vector<runner::RecentReplay> kept_;
};

}  // namespace

std::unique_ptr<ConsolePage> makeReplaysPage(PageHost& host) { return std::make_unique<ReplaysPage>(host); }

}  // namespace app

/*
 * Writes play as script text, reads its header back, and keeps the files it goes to. For a
 * Recorder the order matters: files are added first, start writes the header to those present, the
 * notes follow, and finish closes them all. Each piece of text passes through write, which appends
 * it to every file's backlog and drains what the disk accepts. Quit answers and the end are not
 * part of recordingHeader's output; they are written as they happen, and readRecording collects
 * them from among the events.
 */
#include "app/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "app/version.h"

namespace runner {

namespace {

constexpr std::string_view kFirstLine = "# vexmo recording";

// True only when the whole text is a number that fits T: "12x" and "" fail, and so does "-1" for
// an unsigned.
template <class T>
bool number(std::string_view text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The pieces are views into the given text, which must outlive them. A final newline adds no empty
// line, and a carriage return before a newline is dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return out;
}

}  // namespace

const char* programVersion() { return VEXMO_VERSION; }

std::optional<Recording> readRecording(std::string_view text, std::string* error) {
    const auto all = lines(text);
    // Here *error stays untouched, which lets a caller tell a plain script from a damaged
    // recording.
    if (all.empty() || all[0] != kFirstLine) return std::nullopt;
    Recording r;
    bool seed = false, size = false;
    for (size_t i = 1; i < all.size(); ++i) {
        std::string_view line = all[i];
        // Events are skipped but the scan goes on to the end of the text, because quit answers lie
        // between events and the end line follows them. Keys not listed below are ignored.
        if (line.size() < 2 || line.substr(0, 2) != "# ") continue;
        line.remove_prefix(2);
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
        auto bad = [&] {
            if (error) *error = "recording line " + std::to_string(i + 1) + ": bad \"" + std::string(key) + "\" line";
            return std::nullopt;
        };
        if (key == "version") {
            r.version = std::string(value);
        } else if (key == "seed") {
            if (!number(value, r.seed)) return bad();
            seed = true;
        } else if (key == "size") {
            // "480x800" gives width 480 and height 800; each side must be 1 to 16384.
            const size_t x = value.find('x');
            if (x == std::string_view::npos || !number(value.substr(0, x), r.width) ||
                !number(value.substr(x + 1), r.height) || r.width <= 0 || r.height <= 0 || r.width > 16384 ||
                r.height > 16384)
                return bad();
            size = true;
        } else if (key == "game") {
            // Expects the form "2 level 3 speed 5", with the game from 0 to 4 and the level and
            // speed from 0 to 9.
            std::istringstream in{std::string(value)};
            std::string level, speed;
            if (!(in >> r.game >> level >> r.level >> speed >> r.speed) || level != "level" || speed != "speed" ||
                r.game < 0 || r.game > 4 || r.level < 0 || r.level > 9 || r.speed < 0 || r.speed > 9)
                return bad();
        } else if (key == "saved") {
            r.saved.emplace_back(value);
        } else if (key == "quit-answer") {
            const size_t sp = value.find(' ');
            QuitAnswer a;
            const std::string_view answer = sp == std::string_view::npos ? "" : value.substr(sp + 1);
            if (sp == std::string_view::npos || !number(value.substr(0, sp), a.frame) || a.frame < 0 ||
                (answer != "yes" && answer != "no"))
                return bad();
            a.yes = answer == "yes";
            r.quitAnswers.push_back(a);
        } else if (key == "end") {
            int64_t end = 0;
            if (!number(value, end) || end < 0) return bad();
            r.end = end;
        }
    }
    // Only the seed and the size are required; other absent keys keep the defaults of Recording.
    if (!seed || !size) {
        if (error) *error = std::string("the recording has no ") + (seed ? "size" : "seed");
        return std::nullopt;
    }
    return r;
}

std::string recordingHeader(const Recording& r) {
    std::string out = std::string(kFirstLine) + "\n";
    out += "# version " + r.version + "\n";
    out += "# seed " + std::to_string(r.seed) + "\n";
    out += "# size " + std::to_string(r.width) + "x" + std::to_string(r.height) + "\n";
    if (r.game >= 0)
        out += "# game " + std::to_string(r.game) + " level " + std::to_string(r.level) + " speed " +
               std::to_string(r.speed) + "\n";
    for (const std::string& s : r.saved) out += "# saved " + s + "\n";
    return out;
}

// Values that belong together are taken together: the height follows the width, and the level and
// speed follow the game. A game chosen on the command line therefore keeps its own level and
// speed.
void applyRecording(const Recording& r, Options& o) {
    if (!o.seed) o.seed = r.seed;
    if (o.width == 0) {
        o.width = r.width;
        o.height = r.height;
    }
    if (o.game < 0 && r.game >= 0) {
        o.game = r.game;
        o.level = r.level;
        o.speed = r.speed;
    }
}

std::string versionWarning(const Recording& r, const std::string& file) {
    if (r.version == programVersion()) return "";
    return "vexmo: \"" + file + "\" was recorded by version " + (r.version.empty() ? "(none)" : r.version) +
           " and this is " + programVersion() + ": it may play differently";
}

// One file of a recording: the lines not written yet (the disk full), and for a file replaced
// at the end the file beside it that takes the lines until then.
struct Recorder::File {
    std::string path;
    std::string part;  // "" when written in place
    int fd = -1;
    std::string unwritten;
    std::string failure;  // why the last write failed
    // finish empties `part` after a successful rename, so only an unfinished side file is deleted
    // here.
    ~File() {
        if (fd >= 0) ::close(fd);
        if (!part.empty()) ::unlink(part.c_str());  // not finished: the earlier file stays
    }
    // Writes what it can of `unwritten`; false when some is left.
    bool drain() {
        // A write may take fewer bytes than offered. Erasing just those keeps the rest in order
        // for the next call, with no gap or repeat.
        while (!unwritten.empty()) {
            const ssize_t n = ::write(fd, unwritten.data(), unwritten.size());
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 sets no errno, so a full disk is given as the reason.
            if (n <= 0) {
                failure = std::strerror(n < 0 ? errno : ENOSPC);
                return false;
            }
            unwritten.erase(0, static_cast<size_t>(n));
        }
        return true;
    }
};

namespace {
// Lines kept in memory for a file that cannot be written, at most (a long game is far less).
constexpr size_t kLargestUnwritten = size_t{16} << 20;
}  // namespace

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

bool Recorder::addFile(const std::string& file, std::string* error) { return add(file, false, error); }

bool Recorder::addFileReplacedAtTheEnd(const std::string& file, std::string* error) { return add(file, true, error); }

bool Recorder::add(const std::string& file, bool replacedAtTheEnd, std::string* error) {
    auto f = std::make_unique<File>();
    f->path = file;
    if (replacedAtTheEnd) {
        // mkstemp turns the X's into a unique name within the string itself, so `pattern` then
        // holds the real path. Being in the target's directory lets the later rename replace it in
        // one step.
        std::string pattern = file + ".XXXXXX";
        f->fd = ::mkstemp(pattern.data());
        if (f->fd >= 0) {
            f->part = pattern;
            ::fchmod(f->fd, 0644);
        }
    } else {
        // An existing file of this name is emptied at once.
        f->fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (f->fd < 0) {
        if (error) *error = "cannot write the recording \"" + file + "\" (" + std::strerror(errno) + ")";
        return false;
    }
    files_.push_back(std::move(f));
    return true;
}

// Deletes only a file written in place. A side file goes when its File is destroyed, which both
// callers bring about right after.
void Recorder::lose(File& f, const std::string& why) {
    if (err_) *err_ << "vexmo: the recording \"" << f.path << "\" cannot be written (" << why << "); it is lost\n";
    if (f.part.empty()) ::unlink(f.path.c_str());  // a file missing lines would play differently
}

void Recorder::addFileAtFirstEvent(std::function<std::string()> makeFile) { makeLater_ = std::move(makeFile); }

void Recorder::writeEvent(const std::string& text) {
    // The maker is dropped after one call, even if the file could not be made, so it is not tried
    // again at each event. The new file gets the header first, and write then adds the event that
    // caused it.
    if (makeLater_) {
        const std::string file = makeLater_();
        makeLater_ = nullptr;
        std::string error;
        if (!file.empty() && add(file, false, &error)) {
            files_.back()->unwritten = header_;
            files_.back()->drain();
        } else if (!file.empty() && err_) {
            *err_ << "vexmo: " << error << "\n";
        }
    }
    write(text);
}

void Recorder::write(const std::string& text) {
    ++lines_;
    // A failed drain alone does not give up a file: its text waits for the next call until more
    // than 16 MiB has piled up. One lost file leaves the others going.
    for (auto it = files_.begin(); it != files_.end();) {
        File& f = **it;
        f.unwritten += text;
        if (!f.drain() && f.unwritten.size() > kLargestUnwritten) {
            lose(f, f.failure);
            it = files_.erase(it);
        } else {
            ++it;
        }
    }
}

void Recorder::start(const Recording& header, std::ostream& err) {
    err_ = &err;
    header_ = recordingHeader(header);
    write(header_);
}

void Recorder::note(int64_t frame, const brick::ButtonCommand& c) {
    const char* action = c.phase == vx::CommandPhase::Press     ? "press"
                         : c.phase == vx::CommandPhase::Release ? "release"
                                                                : "cancel";
    writeEvent(std::to_string(frame) + " " + action + " " + brick::nameOf(c.button) + "\n");
}

void Recorder::noteQuitAnswer(int64_t frame, bool yes) {
    // The leading '#' makes this a comment to the script, while readRecording still finds it by
    // its key.
    writeEvent("# quit-answer " + std::to_string(frame) + (yes ? " yes" : " no") + "\n");
}

void Recorder::note(int64_t frame, Lifecycle event) {
    // A lifecycle event is written as a press alone, with no release line.
    writeEvent(std::to_string(frame) + " press " + nameOf(event) + "\n");
}

void Recorder::finish(int64_t frame) {
    // Uses write, not writeEvent, so that the end line does not count as a first event and create
    // a file for a run without input.
    write("# end " + std::to_string(frame) + "\n");
    for (auto& f : files_) {
        // The data is forced to disk before the rename below, so the final name is not given to
        // contents still on their way there.
        bool whole = f->unwritten.empty() && ::fsync(f->fd) == 0;
        if (!whole && f->failure.empty()) f->failure = std::strerror(errno);
        // close can report a failure of its own, which also counts as a loss. Setting fd to -1
        // afterwards keeps the destructor from closing it again.
        if (::close(f->fd) != 0 && whole) {
            whole = false;
            f->failure = std::strerror(errno);
        }
        f->fd = -1;
        if (whole && !f->part.empty() && std::rename(f->part.c_str(), f->path.c_str()) != 0) {
            whole = false;
            f->failure = std::strerror(errno);
        }
        if (whole) f->part.clear();
        else lose(*f, f->failure);
    }
    files_.clear();
    makeLater_ = nullptr;
}

std::string makeRoomForRecentRecording(const std::string& dataDir) {
    if (dataDir.empty()) return "";
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(dataDir) / "replays";
    std::error_code ec;
    // Errors here and below are ignored: on a first run there are no files to move, and the path
    // is returned regardless.
    fs::create_directories(dir, ec);
    auto name = [&](int n) { return dir / ("replay-" + std::to_string(n) + ".script"); };
    fs::remove(name(kRecentRecordings), ec);
    // Goes from the oldest down: 2 moves to 3, then 1 to 2. The other way round, 1 would overwrite
    // 2 before it had moved.
    for (int n = kRecentRecordings - 1; n >= 1; --n) fs::rename(name(n), name(n + 1), ec);
    return name(1).string();
}

}  // namespace runner

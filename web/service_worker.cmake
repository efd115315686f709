# Writes the page's service worker (SITE/sw.js) from its template (TEMPLATE): the list of the
# site's files it keeps, and a cache name made from their contents, so that every build whose
# files differ installs a fresh copy on the players' devices. Run after the program is linked:
#   cmake -DSITE=DIR -DTEMPLATE=web/sw.js -P web/service_worker.cmake
set(files index.html vexmo.js vexmo.wasm vexmo.data manifest.webmanifest
    icons/icon-192.png icons/icon-512.png icons/icon-maskable-512.png)
set(hashes "")
set(VEXMO_SITE_FILES "'./'")
foreach(file IN LISTS files)
  if(NOT EXISTS "${SITE}/${file}")
    message(FATAL_ERROR "service worker: the site has no ${file}")
  endif()
  file(SHA256 "${SITE}/${file}" hash)
  string(APPEND hashes "${file} ${hash}\n")
  string(APPEND VEXMO_SITE_FILES ", '${file}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 VEXMO_SITE_VERSION)
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)

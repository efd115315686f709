// Runs before the program starts. The saved games live in /data, a folder kept in the
// browser's IndexedDB: read back before the program starts, written after every save.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('saved-games');
  FS.syncfs(true, function (err) {
    if (err) console.warn('store: cannot read the saved games (' + err + '); starting without them');
    removeRunDependency('saved-games');
  });
});

// One copy to IndexedDB at a time; a save during a copy is taken by the next one.
var vexmoStoreSync = { running: false, again: false, copies: 0 };
Module['vexmoSyncStore'] = function () {
  if (vexmoStoreSync.running) {
    vexmoStoreSync.again = true;
    return;
  }
  vexmoStoreSync.running = true;
  FS.syncfs(false, function (err) {
    vexmoStoreSync.running = false;
    if (err) console.warn('store: cannot keep the saved games (' + err + ')');
    else vexmoStoreSync.copies++;
    if (vexmoStoreSync.again) {
      vexmoStoreSync.again = false;
      Module['vexmoSyncStore']();
    }
  });
};
// True when every save so far has reached IndexedDB.
Module['vexmoStoreSaved'] = function () {
  return !vexmoStoreSync.running && !vexmoStoreSync.again;
};

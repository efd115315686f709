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

// One copy to IndexedDB at a time; a save during a copy is taken by the next one. Only the
// files changed since the last copy are written: what IndexedDB holds is known from then (it is
// read from IndexedDB only for the first copy, and again after a copy that failed), so a copy
// does not read IndexedDB's list of files each time (a running game is kept every second).
var vexmoStoreSync = { running: false, again: false, copies: 0, kept: null };
function vexmoCopyStore(callback) {
  var mount = FS.lookupPath('/data').node.mount;
  IDBFS.getLocalSet(mount, function (err, local) {
    if (err) return callback(err);
    function copyTo(remote) {
      IDBFS.reconcile(local, remote, function (err) {
        vexmoStoreSync.kept = err ? null : { type: 'remote', db: remote.db, entries: local.entries };
        callback(err);
      });
    }
    if (vexmoStoreSync.kept) return copyTo(vexmoStoreSync.kept);
    IDBFS.getRemoteSet(mount, function (err, remote) {
      if (err) return callback(err);
      copyTo(remote);
    });
  });
}
Module['vexmoSyncStore'] = function () {
  if (vexmoStoreSync.running) {
    vexmoStoreSync.again = true;
    return;
  }
  vexmoStoreSync.running = true;
  // Once the writes of this task are all made (a save is several).
  Promise.resolve().then(function () {
    vexmoCopyStore(vexmoStoreCopied);
  });
};
function vexmoStoreCopied(err) {
  vexmoStoreSync.running = false;
  if (err) console.warn('store: cannot keep the saved games (' + err + ')');
  else vexmoStoreSync.copies++;
  if (vexmoStoreSync.again) {
    vexmoStoreSync.again = false;
    Module['vexmoSyncStore']();
  }
}
// True when every save so far has reached IndexedDB.
Module['vexmoStoreSaved'] = function () {
  return !vexmoStoreSync.running && !vexmoStoreSync.again;
};

// Recordings to and from the player's files: a kept recording downloaded, a recording chosen
// with the file picker (the replays page's "Open a recording from a file") or dropped onto the
// page, written to the virtual file system and played.
Module['vexmoDownload'] = function (path) {
  var blob = new Blob([FS.readFile(path)], { type: 'text/plain' });
  var a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = 'vexmo-' + path.split('/').pop();
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(a.href); }, 60000);
};
function vexmoPlayFile(file) {
  file.arrayBuffer().then(function (data) {
    var path = '/tmp/opened.script';
    FS.writeFile(path, new Uint8Array(data));
    if (!Module.ccall('vexmo_play_replay', 'number', ['string'], [path]))
      console.warn('"' + file.name + '" is not a recording of the console');
    vexmoWakeSoon();
  });
}
Module['vexmoOpenRecording'] = function () {
  var input = document.createElement('input');
  input.type = 'file';
  input.accept = '.script,text/plain';
  input.onchange = function () {
    if (input.files.length) vexmoPlayFile(input.files[0]);
  };
  input.click();
};
window.addEventListener('dragover', function (e) { e.preventDefault(); });
window.addEventListener('drop', function (e) {
  e.preventDefault();
  if (e.dataTransfer && e.dataTransfer.files.length) vexmoPlayFile(e.dataTransfer.files[0]);
});

// The phone's feel. A short vibration for each press of a console button, where the browser can
// vibrate and the device is a touch screen (a desktop browser has the call, but nothing to
// shake). The screen kept awake while a game is played (the program says when); the browser
// lets the lock go when the page is hidden, and the game pauses then: it is asked for again
// only when the program says so. Where the browser has neither, nothing is done or said.
Module['vexmoCanVibrate'] = function () {
  return typeof navigator.vibrate === 'function' && !!window.matchMedia && matchMedia('(pointer: coarse)').matches;
};
Module['vexmoVibrate'] = function (ms) {
  try { navigator.vibrate(ms); } catch (e) {}
};
var vexmoAwake = { wanted: false, lock: null, asking: false };
function vexmoFollowWakeLock() {
  if (!navigator.wakeLock || typeof navigator.wakeLock.request !== 'function') return;
  var wanted = vexmoAwake.wanted && document.visibilityState === 'visible';
  if (wanted && !vexmoAwake.lock && !vexmoAwake.asking) {
    vexmoAwake.asking = true;
    navigator.wakeLock.request('screen').then(function (lock) {
      vexmoAwake.asking = false;
      vexmoAwake.lock = lock;
      lock.addEventListener('release', function () {
        if (vexmoAwake.lock === lock) vexmoAwake.lock = null;
      });
      vexmoFollowWakeLock();
    }, function () {
      vexmoAwake.asking = false;
    });
  } else if (!wanted && vexmoAwake.lock) {
    var lock = vexmoAwake.lock;
    vexmoAwake.lock = null;
    lock.release().catch(function () {});
  }
}
Module['vexmoKeepAwake'] = function (on) {
  vexmoAwake.wanted = on;
  vexmoFollowWakeLock();
};
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'hidden') vexmoAwake.wanted = false;
  vexmoFollowWakeLock();
});

// The program's loop sleeps through frames that change nothing; whatever may bring it work (a
// touch, a click, a key, a resize, the page shown again, a recording opened) wakes it at once,
// after the program's own handlers have taken the event in.
['touchstart', 'touchmove', 'touchend', 'touchcancel', 'mousedown', 'mouseup', 'mousemove', 'wheel',
 'keydown', 'keyup', 'resize', 'focus', 'blur', 'pageshow'].forEach(function (type) {
  window.addEventListener(type, vexmoWakeSoon, { passive: true });
});
document.addEventListener('visibilitychange', vexmoWakeSoon);
var vexmoWaking = false;
function vexmoWakeSoon() {
  if (vexmoWaking || !runtimeInitialized) return;
  vexmoWaking = true;
  setTimeout(function () {
    vexmoWaking = false;
    if (!ABORT) Module['_vx_wake_loop']();
  }, 0);
}

// The sound context runs only while something can be heard: SDL mixes every buffer the context
// asks for on the page's thread, silence or not, and a suspended context asks for none. The
// program says after each pass whether anything can be heard (a sound just started: the mixer
// has not taken a sample of it yet, so none of its start is lost), and the context is resumed.
// While it runs, each buffer it asks for is looked at once mixed: once nothing can be heard and
// the buffers mixed have been silent for a tenth of a second (the last sound's end has been
// played out meanwhile), it is suspended; no timer runs for it. A hidden page is never heard.
// The first touch, click or key still starts the context (SDL's own unlocking, which a phone
// asks for); from then on the program resumes it.
var kSoundQuietSeconds = 0.1;
var vexmoSound = { quietFrames: 0, suspending: false };
function vexmoSoundContext() {
  var ctx = Module.SDL2 && Module.SDL2.audioContext;
  return ctx && ctx.state !== 'closed' ? ctx : null;
}
function vexmoAudible() {
  if (ABORT) return false;
  try {
    return !!Module['_vx_sound_audible']();
  } catch (e) {
    return false;  // the program has ended
  }
}
function vexmoSilent(buffer) {
  for (var c = 0; c < buffer.numberOfChannels; c++) {
    var samples = buffer.getChannelData(c);
    for (var i = 0; i < samples.length; i++)
      if (samples[i] !== 0) return false;
  }
  return true;
}
// After SDL has mixed a buffer into `e.outputBuffer`.
function vexmoSoundMixed(ctx, e) {
  var heard = document.visibilityState === 'visible' && (vexmoAudible() || !vexmoSilent(e.outputBuffer));
  if (heard) {
    vexmoSound.quietFrames = 0;
    return;
  }
  vexmoSound.quietFrames += e.outputBuffer.length;
  if (vexmoSound.suspending || ctx.state !== 'running' || vexmoSound.quietFrames < kSoundQuietSeconds * ctx.sampleRate)
    return;
  vexmoSound.suspending = true;
  ctx.suspend().catch(function () {}).then(function () {
    vexmoSound.suspending = false;
  });
}
// SDL's handler of the buffers, followed by the look at each (once).
function vexmoWatchMixing(ctx) {
  var node = Module.SDL2.audio && Module.SDL2.audio.scriptProcessorNode;
  if (!node || node.vexmoWatched || typeof node.onaudioprocess !== 'function') return;
  node.vexmoWatched = true;
  var mix = node.onaudioprocess;
  node.onaudioprocess = function (e) {
    mix(e);
    vexmoSoundMixed(ctx, e);
  };
}
Module['vexmoFollowSound'] = function (audible) {
  var ctx = vexmoSoundContext();
  if (!ctx) return;
  vexmoWatchMixing(ctx);
  if (!audible || document.visibilityState !== 'visible') return;
  vexmoSound.quietFrames = 0;
  if (ctx.state !== 'running') ctx.resume().catch(function () {});
};

// Game pads. While a page listens for pads (has a `gamepadconnected` or `gamepaddisconnected`
// listener, as SDL's pad support has from its start), the browser polls them about 250 times a second, pad or none: at rest
// in the selector that was most of what the browser's own process spent. So the page listens
// while a pad is connected, and otherwise only in short spells: the first seconds, the first
// seconds after it is shown again or gets the focus, and a quarter of a second every two
// seconds. The browser shows a page a pad only once one of its buttons is pressed while it
// listens: a pad connected later is seen within two seconds of holding one of its buttons
// (a tap is seen at one of the next few). Hidden, the page listens only while a pad is there.
var vexmoPads = { listening: false, hearsGoing: false, connected: {}, timer: 0 };
var kPadFirstMs = 3000, kPadSpellMs = 250, kPadEveryMs = 2000;
// SDL's handlers of the pads' events are taken off the window once it has put them there; the
// page's own listener hands each event on to them, so that a spell adds and removes one
// listener (each costs the browser a little), not four.
function vexmoSdlPadHandlers(type) {
  if (typeof JSEvents !== 'object' || !JSEvents.eventHandlers) return [];
  return JSEvents.eventHandlers.filter(function (h) { return h.eventTypeString === type; });
}
function vexmoTakeSdlPadHandlers() {
  ['gamepadconnected', 'gamepaddisconnected'].forEach(function (type) {
    vexmoSdlPadHandlers(type).forEach(function (h) {
      if (h.vexmoTaken) return;
      h.vexmoTaken = true;
      h.target.removeEventListener(h.eventTypeString, h.eventListenerFunc, h.useCapture);
    });
  });
}
function vexmoPadsConnected() {
  return Object.keys(vexmoPads.connected).length > 0;
}
// Pads the browser shows without an event to the page's listener (there before SDL listened).
function vexmoPadsThere() {
  var pads = navigator.getGamepads ? navigator.getGamepads() : [];
  for (var i = 0; i < pads.length; i++)
    if (pads[i] && pads[i].connected) vexmoPads.connected[pads[i].index] = true;
}
// Listening for a pad to come, and (while one is connected) for one to go.
function vexmoListenForPads(on) {
  vexmoTakeSdlPadHandlers();
  var going = on && vexmoPadsConnected();
  if (on !== vexmoPads.listening) window[on ? 'addEventListener' : 'removeEventListener']('gamepadconnected', vexmoPadEvent);
  if (going !== vexmoPads.hearsGoing) window[going ? 'addEventListener' : 'removeEventListener']('gamepaddisconnected', vexmoPadEvent);
  vexmoPads.listening = on;
  vexmoPads.hearsGoing = going;
}
function vexmoPadEvent(e) {
  vexmoTakeSdlPadHandlers();
  var index = e.gamepad ? e.gamepad.index : -1;
  if (e.type === 'gamepadconnected') vexmoPads.connected[index] = true;
  else delete vexmoPads.connected[index];
  vexmoSdlPadHandlers(e.type).forEach(function (h) { h.eventListenerFunc(e); });
  if (vexmoPadsConnected()) {
    clearTimeout(vexmoPads.timer);
    vexmoPads.timer = 0;
    vexmoListenForPads(true);
  } else {
    vexmoPadSpell(kPadSpellMs);
  }
  vexmoWakeSoon();
}
// Listens for `ms`, then rests until the next spell (or on while a pad is connected).
function vexmoPadSpell(ms) {
  clearTimeout(vexmoPads.timer);
  vexmoListenForPads(true);
  vexmoPads.timer = setTimeout(vexmoPadRest, ms);
}
function vexmoPadRest() {
  clearTimeout(vexmoPads.timer);
  vexmoPads.timer = 0;
  vexmoPadsThere();
  if (vexmoPadsConnected()) {
    vexmoListenForPads(true);
    return;
  }
  vexmoListenForPads(false);
  if (!ABORT && document.visibilityState === 'visible')
    vexmoPads.timer = setTimeout(function () { vexmoPadSpell(kPadSpellMs); }, kPadEveryMs - kPadSpellMs);
}
Module['preRun'].push(function () { vexmoPadSpell(kPadFirstMs); });
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'visible') vexmoPadSpell(kPadFirstMs);
  else vexmoPadRest();
});
window.addEventListener('focus', function () {
  if (!vexmoPads.listening) vexmoPadSpell(kPadFirstMs);
});

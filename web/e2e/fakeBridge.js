// A fake of the native side for browser tests and the benchmark, installed before the page's own
// script runs. It keeps a small archive, the settings, a saved login and both transfer lists in
// memory, lets downloads and uploads progress on timers, and publishes the lists as the native
// side does: "queue-changed" and "uploads-changed" with the whole list as JSON text turned back
// into values. Everything the page called is recorded in `window.__FAKE__.calls`; tests steer the
// fake through `window.__FAKE__`.
(() => {
  const MIB = 1024 * 1024;
  const TICK_MS = 100;
  const SPEED = 8 * MIB; // bytes per second of every simulated transfer

  const dir = (name) => ({ name, size: 0, isDir: true, lastModified: null });
  const file = (name, size, lastModified) => ({ name, size, isDir: false, lastModified: lastModified ?? null });

  const archive = {
    "/": [file("Liesmich.txt", 2400, "2024-05-02T09:15:00"), dir("Musik"), dir("Upload"), dir("Hörbücher")],
    "/Musik": [dir("Album 10"), dir("Album 2"), file("cover.jpg", 180000, "2023-11-20T18:30:00")],
    "/Musik/Album 2": [
      file("01 Anfang.mp3", 40 * MIB, "2023-01-05T10:00:00"),
      file("02 Mitte.mp3", 7 * MIB, "2023-01-05T10:01:00"),
      file("03 Ende.mp3", 5 * MIB, "2023-01-05T10:02:00"),
    ],
    "/Musik/Album 10": [file("01 Intro.flac", 30 * MIB, "2022-08-15T12:00:00")],
    "/Hörbücher": [dir("Krimi"), file("Hörspiel 9.m4b", 90 * MIB, "2021-03-03T03:03:00"), file("Hörspiel 10.m4b", 80 * MIB, null)],
    "/Hörbücher/Krimi": [],
  };

  // Local files and folders that drops and dialogs may name.
  const localTree = {
    "/home/anna/Album": ["01 Song.mp3", "02 Song.mp3", "cover.jpg"],
  };
  const AUDIO_VIDEO = ["mp3", "m4a", "m4b", "aac", "flac", "alac", "ogg", "oga", "opus", "wav", "wma", "aiff", "aif", "ape", "wv", "mka", "dsf", "dff", "mp4", "m4v", "mkv", "avi", "mov", "wmv", "webm", "mpg", "mpeg", "mpe", "ts", "m2ts", "mts", "vob", "flv", "3gp", "ogv", "divx"];

  const state = {
    users: { anna: "geheim" },
    saved: null,
    session: null,
    settings: { targetMode: "downloads", customDir: null, onConflict: "rename", parallel: 2, bandwidthKbps: 0 },
    downloads: [],
    uploads: [],
    nextId: 1,
    window: {},
    dialogAnswers: [],
    calls: [],
    listeners: new Map(),
    nextListener: 1,
    autoLoginHold: false,
    // A failure that "save_settings" gives instead of saving, when set.
    saveError: null,
  };

  const clone = (value) => JSON.parse(JSON.stringify(value));
  const appError = (code, message) => ({ code, message });
  const needSession = () => {
    if (state.session === null) throw appError("not_logged_in", "Nicht angemeldet.");
  };

  function emit(event, payload) {
    const text = JSON.stringify(payload);
    for (const listener of [...state.listeners.values()]) {
      if (listener.event === event) listener.handler({ event, payload: JSON.parse(text) });
    }
  }
  const emitQueue = () => emit("queue-changed", state.downloads);
  const emitUploads = () => emit("uploads-changed", state.uploads);

  function targetFolder() {
    const s = state.settings;
    if (s.targetMode === "downloads") return "/home/anna/Downloads";
    if (s.targetMode === "desktop") return "/home/anna/Schreibtisch";
    if (s.targetMode === "custom") return s.customDir;
    return null;
  }

  function collect(path, isDir, size, out) {
    if (!isDir) {
      out.push({ path, size });
      return;
    }
    for (const entry of archive[path] ?? []) {
      collect(path === "/" ? `/${entry.name}` : `${path}/${entry.name}`, entry.isDir, entry.size, out);
    }
  }

  function pumpDownloads() {
    let running = state.downloads.filter((d) => d.state === "running").length;
    for (const d of state.downloads) {
      if (running >= state.settings.parallel) break;
      if (d.state === "queued") {
        d.state = "running";
        running += 1;
      }
    }
  }

  function pumpUploads() {
    if (state.uploads.some((u) => u.state === "running")) return;
    const next = state.uploads.find((u) => u.state === "queued");
    if (next) next.state = "running";
  }

  setInterval(() => {
    if (state.downloads.some((d) => d.state === "running" || d.state === "queued")) {
      for (const d of state.downloads) {
        if (d.state !== "running") continue;
        d.speed = SPEED;
        d.done = Math.min(d.total, d.done + (SPEED * TICK_MS) / 1000);
        if (d.done >= d.total) {
          d.state = "done";
          d.speed = 0;
        }
      }
      pumpDownloads();
      emitQueue();
    }
    if (state.uploads.some((u) => u.state === "running")) {
      for (const u of state.uploads) {
        if (u.state !== "running") continue;
        u.speed = SPEED / 4;
        u.sent = Math.min(u.size, u.sent + (u.speed * TICK_MS) / 1000);
        if (u.sent >= u.size) {
          u.state = "done";
          u.speed = 0;
          u.message = "Erfolgreich hochgeladen – danke!";
        }
      }
      pumpUploads();
      emitUploads();
    }
  }, TICK_MS);

  function extensionOf(name) {
    const dot = name.lastIndexOf(".");
    return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
  }

  function enqueueUploads(paths) {
    let accepted = 0;
    let skipped = 0;
    const add = (name, state_, message) => {
      state.uploads.push({ id: state.nextId++, name, size: state_ === "queued" ? 3 * MIB : 0, sent: 0, speed: 0, state: state_, message });
    };
    for (const path of paths) {
      const base = path.slice(path.lastIndexOf("/") + 1);
      const children = localTree[path];
      if (children) {
        for (const child of children) {
          if (AUDIO_VIDEO.includes(extensionOf(child))) {
            add(`${base}/${child}`, "queued", null);
            accepted += 1;
          } else {
            skipped += 1;
          }
        }
      } else if (AUDIO_VIDEO.includes(extensionOf(base))) {
        add(base, "queued", null);
        accepted += 1;
      } else {
        add(base, "rejected", `Dateityp nicht erlaubt: .${extensionOf(base)}`);
      }
    }
    pumpUploads();
    emitUploads();
    return { accepted, skipped };
  }

  const commands = {
    auto_login: () => {
      if (state.autoLoginHold) return new Promise(() => undefined);
      if (state.saved === null) return null;
      state.session = state.saved.username;
      return state.saved.username;
    },
    login: ({ username, password, remember }) => {
      if (state.users[username] !== password) throw appError("invalid_credentials", "Benutzername oder Passwort falsch.");
      state.session = username;
      state.saved = remember ? { username, password } : null;
      return null;
    },
    logout: ({ forget }) => {
      for (const d of state.downloads) {
        if (d.state === "running" || d.state === "queued") {
          d.state = "paused";
          d.speed = 0;
        }
      }
      for (const u of state.uploads) {
        if (u.state === "running" || u.state === "queued") {
          u.state = "canceled";
          u.message = "Abgebrochen (abgemeldet)";
        }
      }
      emitQueue();
      state.session = null;
      if (forget) state.saved = null;
      return null;
    },
    has_saved_login: () => state.saved !== null,
    server_url: () => "https://archiv.quenbar.example",
    list_dir: ({ path }) => {
      needSession();
      const list = archive[path];
      if (list === undefined) throw appError("not_found", `Nicht gefunden: ${path}`);
      return clone(list);
    },
    get_settings: () => clone(state.settings),
    save_settings: ({ settings }) => {
      if (state.saveError !== null) throw state.saveError;
      if (!Number.isInteger(settings.bandwidthKbps)) throw "invalid args `settings` for command `save_settings`";
      state.settings = { ...settings, parallel: Math.min(5, Math.max(1, settings.parallel)) };
      pumpDownloads();
      return clone(state.settings);
    },
    target_dir: () => targetFolder(),
    enqueue: ({ items, target }) => {
      needSession();
      const folder = target ?? targetFolder();
      if (folder === null) throw appError("other", "Kein Zielordner gewählt.");
      const files = [];
      for (const item of items) collect(item.path, item.isDir, item.size ?? 0, files);
      for (const f of files) {
        const name = f.path.slice(f.path.lastIndexOf("/") + 1);
        state.downloads.push({ id: state.nextId++, name, remotePath: f.path, localPath: `${folder}/${name}`, total: f.size, done: 0, speed: 0, state: "queued", error: null });
      }
      pumpDownloads();
      emitQueue();
      return files.length;
    },
    queue: () => clone(state.downloads),
    pause_download: ({ id }) => {
      const d = state.downloads.find((x) => x.id === id);
      if (d && (d.state === "running" || d.state === "queued")) {
        d.state = "paused";
        d.speed = 0;
      }
      pumpDownloads();
      emitQueue();
      return null;
    },
    resume_download: ({ id }) => {
      const d = state.downloads.find((x) => x.id === id);
      if (d && (d.state === "paused" || d.state === "error")) d.state = "queued";
      pumpDownloads();
      emitQueue();
      return null;
    },
    cancel_download: ({ id }) => {
      const d = state.downloads.find((x) => x.id === id);
      if (d && ["queued", "running", "paused", "error"].includes(d.state)) {
        d.state = "canceled";
        d.speed = 0;
      }
      pumpDownloads();
      emitQueue();
      return null;
    },
    clear_finished: () => {
      state.downloads = state.downloads.filter((d) => ["queued", "running", "paused"].includes(d.state));
      emitQueue();
      return null;
    },
    enqueue_uploads: ({ paths }) => enqueueUploads(paths),
    uploads: () => clone(state.uploads),
    cancel_upload: ({ id }) => {
      const u = state.uploads.find((x) => x.id === id);
      if (u && (u.state === "queued" || u.state === "running")) {
        u.state = "canceled";
        u.message = "Abgebrochen";
      }
      pumpUploads();
      emitUploads();
      return null;
    },
    clear_uploads: () => {
      state.uploads = state.uploads.filter((u) => u.state === "queued" || u.state === "running");
      emitUploads();
      return null;
    },
    upload_endungen: () => [...AUDIO_VIDEO],
    "plugin:event|listen": ({ event, handler }) => {
      const id = state.nextListener++;
      state.listeners.set(id, { event, handler });
      return id;
    },
    "plugin:event|unlisten": ({ id }) => {
      state.listeners.delete(id);
      return null;
    },
    "plugin:window|set_resizable": ({ value }) => ((state.window.resizable = value), null),
    "plugin:window|set_maximizable": ({ value }) => ((state.window.maximizable = value), null),
    "plugin:window|set_min_size": ({ width, height }) => ((state.window.minSize = [width, height]), null),
    "plugin:window|set_size": ({ width, height }) => ((state.window.size = [width, height]), null),
    "plugin:window|center": () => ((state.window.centered = (state.window.centered ?? 0) + 1), null),
    "plugin:dialog|open": ({ options }) => {
      state.lastDialog = options;
      return state.dialogAnswers.length > 0 ? state.dialogAnswers.shift() : null;
    },
  };

  window.__QUENBAR__ = {
    invoke(cmd, args) {
      const { handler: _handler, ...plain } = args ?? {};
      state.calls.push({ cmd, args: clone(plain) });
      const body = commands[cmd];
      if (body === undefined) return Promise.reject(`command ${cmd} not found`);
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          try {
            Promise.resolve(body(args ?? {})).then(resolve, reject);
          } catch (failure) {
            reject(failure);
          }
        }, 5);
      });
    },
    emit,
  };

  window.__FAKE__ = { state, archive, emit, emitQueue, emitUploads, dir, file };
})();

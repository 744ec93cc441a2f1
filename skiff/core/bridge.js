// The page bridge: window.__SKIFF_INTERNALS__ with invoke and its callbacks,
// and the transport to the shell over the ipc scheme (or, when the webview
// blocks the scheme, over the engine's message channel). The shell puts this
// run's invoke key in place of __SKIFF_INVOKE_KEY__ before injecting it.
(function () {
  "use strict";
  var invokeKey = __SKIFF_INVOKE_KEY__;
  var toIpcKey = "__SKIFF_TO_IPC_KEY__";
  var internals = (window.__SKIFF_INTERNALS__ = window.__SKIFF_INTERNALS__ || {});
  var callbacks = new Map();

  var idBuffer = new Uint32Array(1);
  function freshId() {
    var id;
    do {
      id = window.crypto.getRandomValues(idBuffer)[0];
    } while (callbacks.has(id));
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function transformCallback(callback, once) {
    var id = freshId();
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function runCallback(id, data) {
    var callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        "[skiff] no callback with id " + id + "; the page may have been reloaded while a command was running",
      );
    }
  }

  // JSON payloads: maps become objects, buffers and typed arrays arrays of
  // numbers, and an object with the serialisation hook its hook's result.
  function replacer(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value instanceof DataView) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    if (ArrayBuffer.isView(value)) return Array.from(value);
    if (value !== null && typeof value === "object" && typeof value[toIpcKey] === "function") return value[toIpcKey]();
    return value;
  }

  function isRaw(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function bytesOf(payload) {
    if (Array.isArray(payload)) return new Uint8Array(payload);
    if (payload instanceof ArrayBuffer) return new Uint8Array(payload);
    return new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
  }

  // A Blob body would bring the engine down; it travels as its bytes.
  function isBlob(payload) {
    return typeof Blob !== "undefined" && payload instanceof Blob;
  }

  function decode(response) {
    var type = (response.headers.get("Content-Type") || "").split(";")[0].trim().toLowerCase();
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  var useFallback = false;

  function sendOverMessages(message) {
    var options = Object.assign({}, message.options, { customProtocolIpcBlocked: true });
    var raw = isRaw(message.payload);
    var text = JSON.stringify(
      {
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        options: options,
        payload: raw ? Array.from(bytesOf(message.payload)) : message.payload,
        raw: raw,
        invokeKey: invokeKey,
      },
      replacer,
    );
    window.webkit.messageHandlers.skiff_ipc.postMessage(text);
  }

  function sendOverScheme(message) {
    var extra = message.options && message.options.headers;
    var headers = extra ? new Headers(extra) : new Headers();
    var body;
    if (isRaw(message.payload)) {
      body = bytesOf(message.payload);
      headers.set("Content-Type", "application/octet-stream");
    } else {
      body = JSON.stringify(message.payload, replacer);
      headers.set("Content-Type", "application/json");
    }
    headers.set("Skiff-Callback", String(message.callback));
    headers.set("Skiff-Error", String(message.error));
    headers.set("Skiff-Invoke-Key", invokeKey);
    return fetch("ipc://localhost/" + encodeURIComponent(message.cmd), {
      method: "POST",
      body: body,
      headers: headers,
    }).then(
      function (response) {
        var id = response.headers.get("Skiff-Response") === "ok" ? message.callback : message.error;
        return decode(response).then(
          function (data) {
            runCallback(id, data);
          },
          function (e) {
            runCallback(message.error, "the reply of " + message.cmd + " could not be read: " + e);
          },
        );
      },
      function (e) {
        console.warn("[skiff] the ipc scheme failed (" + e + "); using the message channel from now on");
        useFallback = true;
        sendOverMessages(message);
      },
    );
  }

  function send(message) {
    if (useFallback) sendOverMessages(message);
    else sendOverScheme(message);
  }

  function ipc(message) {
    if (!isBlob(message.payload)) {
      send(message);
      return;
    }
    message.payload.arrayBuffer().then(
      function (payload) {
        message.payload = payload;
        send(message);
      },
      function (e) {
        runCallback(message.error, "the payload of " + message.cmd + " could not be read: " + e);
      },
    );
  }

  // Requests wait here until the routing operation is installed.
  var queue = [];
  var polling = false;
  function route(message) {
    if (typeof internals.postMessage === "function") {
      internals.postMessage(message);
      return;
    }
    queue.push(message);
    if (polling) return;
    polling = true;
    var timer = setInterval(function () {
      if (typeof internals.postMessage !== "function") return;
      clearInterval(timer);
      polling = false;
      var waiting = queue;
      queue = [];
      waiting.forEach(function (m) {
        internals.postMessage(m);
      });
    }, 50);
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new Promise(function (resolve, reject) {
      var callback = transformCallback(function (value) {
        resolve(value);
        unregisterCallback(error);
      }, true);
      var error = transformCallback(function (value) {
        reject(value);
        unregisterCallback(callback);
      }, true);
      route({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
    });
  }

  internals.invoke = invoke;
  internals.transformCallback = transformCallback;
  internals.unregisterCallback = unregisterCallback;
  internals.runCallback = runCallback;
  internals.ipc = ipc;

  // Routing: the brownfield pattern hands every request straight to the transport.
  var pattern = window.__SKIFF_PATTERN__ && window.__SKIFF_PATTERN__.pattern;
  if (pattern === "brownfield") {
    internals.postMessage = function (message) {
      ipc(message);
    };
  }
})();

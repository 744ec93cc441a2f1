// The page's service settings as the global __ORVANE_SETTINGS__, deep-frozen
// and not writable, so that no script of the page can change them. The shell
// (src/lib/settings.cpp) hands it to every page at document start, the dev
// server (frontend/tooling/devSettings.ts) puts it in the page; both write the
// settings object as JSON in place of the placeholder below.
(function () {
  var s = __SETTINGS_JSON__;
  (function freeze(o) {
    Object.freeze(o);
    Object.keys(o).forEach(function (k) {
      if (o[k] && typeof o[k] === "object") freeze(o[k]);
    });
  })(s);
  Object.defineProperty(window, "__ORVANE_SETTINGS__", {
    value: s,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();

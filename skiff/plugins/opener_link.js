// The opener's link-click script, injected into every page at document start:
// a click on a link that would open a new window (or is Ctrl/Shift-clicked)
// and leads to another origin over http(s), mailto or tel is handed to the
// opener instead of the engine.
(function () {
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.composedPath().find(function (el) {
      return el instanceof Node && el.nodeName.toUpperCase() === "A";
    });
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url = new URL(a.href);
    if (url.origin === window.location.origin) return;
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__SKIFF_INTERNALS__.invoke("plugin:opener|open_url", { url: url.toString() });
  });
})();

// Turns a primary-button press inside a region the page marks with
// `-webkit-app-region: drag` (and outside controls and links) into a message
// that starts a native window move. WebKitGTK drops that property when it
// parses style sheets, so the script reads it from the style text itself:
// rules handed to insertRule, the text of <style> elements and inline styles.
(function () {
  if (window.top !== window) return;
  var inserted = [];
  var blockRe = /([^{}]+)\{([^{}]*)\}/g;
  var declRe = /(?:^|;)\s*-webkit-app-region\s*:\s*(drag|no-drag)\b/i;
  function scan(text, into) {
    var m;
    blockRe.lastIndex = 0;
    while ((m = blockRe.exec(text)) !== null) {
      var d = declRe.exec(m[2]);
      if (d) into.push([m[1].trim(), d[1].toLowerCase()]);
    }
  }
  var insertRule = CSSStyleSheet.prototype.insertRule;
  CSSStyleSheet.prototype.insertRule = function (rule) {
    if (typeof rule === "string" && rule.indexOf("app-region") >= 0) scan(rule, inserted);
    return insertRule.apply(this, arguments);
  };
  function allRules() {
    var rules = inserted.slice();
    var styles = document.querySelectorAll("style");
    for (var i = 0; i < styles.length; i++) {
      var text = styles[i].textContent || "";
      if (text.indexOf("app-region") >= 0) scan(text, rules);
    }
    return rules;
  }
  function regionOf(el, rules) {
    for (; el && el.nodeType === 1; el = el.parentElement) {
      var inline = el.getAttribute("style");
      var d = inline ? declRe.exec(inline) : null;
      if (d) return d[1].toLowerCase();
      for (var i = rules.length - 1; i >= 0; i--) {
        try {
          if (el.matches(rules[i][0])) return rules[i][1];
        } catch {
          /* not a selector */
        }
      }
    }
    return null;
  }
  var controls =
    'a[href],button,input,select,textarea,label,summary,[role="button"],[role="link"],' +
    '[contenteditable=""],[contenteditable="true"]';
  window.addEventListener(
    "mousedown",
    function (e) {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      if (e.target.closest(controls)) return;
      if (regionOf(e.target, allRules()) !== "drag") return;
      e.preventDefault();
      window.webkit.messageHandlers.skiff_drag.postMessage(null);
    },
    true,
  );
})();

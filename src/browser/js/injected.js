// Selector engine and DOM helpers injected into every page, in an isolated world.
//
// Contract: evaluating this file defines one global object `__hdSelectors` (non-enumerable, in
// the isolated world) with:
// - `query(selector, root)` → Array of Elements matching the selector under `root` (a Document
//   or Element; for `root` an element, matches are descendants), in document order, no
//   duplicates. Throws an Error whose message starts with "Unsupported selector: " + selector
//   when it cannot be parsed.
// - Selector syntax: CSS (passed to querySelectorAll) extended with `:visible` (a non-empty
//   bounding box and computed visibility "visible"; usable after any compound, e.g.
//   `a:visible`, `div.g a:visible`), `:has-text("…")` (case-insensitive substring of the
//   element's normalised text — white space collapsed, trimmed, script/style/noscript text left
//   out; matches every element whose text contains it), `text=/re/flags` (a regular expression
//   over the element's normalised text, the deepest matching elements), selector lists `a, b`
//   at the top level (respecting quotes and parentheses), and `>>` chaining (each part resolved
//   within each match of the previous). No `css=`, `text="…"` or XPath forms.
// - `queryByRole(role, name, root)` → Elements whose ARIA role (explicit `role` attribute or the
//   implicit role of the tag) equals `role`, and whose accessible name (aria-labelledby,
//   aria-label, <label for>, wrapping label, alt, text content for links/buttons, title,
//   placeholder for textboxes) contains `name` case-insensitively; elements hidden from
//   assistive technology (aria-hidden="true" on self or ancestor, display:none,
//   visibility:hidden) left out. A null or empty `name` matches any name.
// - `isVisible(el)` → boolean (as above).
// - `innerText(el)`, `textContent(el)`, `normalizedText(el)`.
// - `actionability(el)` → {attached, visible, enabled, editable}; stability is for the caller
//   to judge by comparing `rect(el)` across animation frames.
// - `clickPoint(el)` → {x, y}, the centre of the element's box after
//   `scrollIntoView({block: "center"})`, in viewport CSS pixels.
// - `rect(el)` → {x, y, width, height} of the element's bounding box, in viewport CSS pixels.
//
// The helpers work on elements of any frame's document, not only this realm's `document`.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(globalThis, '__hdSelectors')) return;

  const TEXTLESS_TAGS = new Set(['script', 'style', 'noscript']);
  const WHITESPACE = /\s/;

  class ParseError extends Error {}

  const isElement = (node) => !!node && node.nodeType === 1;
  const styleOf = (el) => el.ownerDocument.defaultView.getComputedStyle(el);
  const normalizeWhitespace = (text) => text.replace(/\s+/g, ' ').trim();

  // ---- Text ---------------------------------------------------------------------------------

  // Normalised element texts of one query; an element's text is built from its children's.
  class TextCache {
    constructor() {
      this.raw = new Map();
      this.lower = new Map();
    }

    rawText(el) {
      let text = this.raw.get(el);
      if (text !== undefined) return text;
      text = '';
      if (!TEXTLESS_TAGS.has(el.localName)) {
        for (let node = el.firstChild; node; node = node.nextSibling) {
          if (node.nodeType === 3 || node.nodeType === 4) text += node.data;
          else if (node.nodeType === 1) text += this.rawText(node);
        }
      }
      this.raw.set(el, text);
      return text;
    }

    text(el) {
      return normalizeWhitespace(this.rawText(el));
    }

    lowerText(el) {
      let text = this.lower.get(el);
      if (text === undefined) {
        text = this.text(el).toLowerCase();
        this.lower.set(el, text);
      }
      return text;
    }
  }

  // ---- Parsing ------------------------------------------------------------------------------
  //
  // A selector is a chain of parts joined by `>>`. A part is `text=/re/flags` or a list of CSS
  // complex selectors; a complex selector is kept as steps (combinator + compound) so that our
  // pseudo-classes can filter the compound they follow.

  const fail = () => {
    throw new ParseError();
  };

  // Index just past the quoted string or bracketed group that starts at `start`.
  function groupEnd(s, start) {
    const open = s[start];
    if (open === '"' || open === "'") {
      for (let i = start + 1; i < s.length; i++) {
        if (s[i] === '\\') i++;
        else if (s[i] === open) return i + 1;
      }
      return fail();
    }
    const close = open === '(' ? ')' : ']';
    let i = start + 1;
    while (i < s.length) {
      const c = s[i];
      if (c === close) return i + 1;
      if (c === '\\') i += 2;
      else if (c === '"' || c === "'" || c === '(' || c === '[') i = groupEnd(s, i);
      else i++;
    }
    return fail();
  }

  // Index of the first `separator` at or after `from` outside quotes and brackets, or s.length.
  // Scanning stops there, so what follows (a `text=` part, say) is never read as CSS.
  function indexOfTopLevel(s, separator, from) {
    let i = from;
    while (i < s.length && !s.startsWith(separator, i)) {
      const c = s[i];
      if (c === '\\') i += 2;
      else if (c === '"' || c === "'" || c === '(' || c === '[') i = groupEnd(s, i);
      else i++;
    }
    return Math.min(i, s.length);
  }

  function splitTopLevel(s, separator) {
    const pieces = [];
    for (let from = 0; ;) {
      const at = indexOfTopLevel(s, separator, from);
      pieces.push(s.slice(from, at));
      if (at === s.length) return pieces;
      from = at + separator.length;
    }
  }

  // Index just past the regular expression literal (and its flags) that starts at `start`.
  function regexEnd(s, start) {
    if (s[start] !== '/') fail();
    let inClass = false;
    let i = start + 1;
    for (; i < s.length; i++) {
      const c = s[i];
      if (c === '\\') i++;
      else if (c === '[') inClass = true;
      else if (c === ']') inClass = false;
      else if (c === '/' && !inClass) break;
    }
    if (i >= s.length || i === start + 1) fail();
    i++;
    while (i < s.length && /[a-z]/.test(s[i])) i++;
    return i;
  }

  function makeRegex(literal) {
    const close = literal.lastIndexOf('/');
    // test() with g or y would carry lastIndex from one element to the next.
    const flags = literal.slice(close + 1).replace(/[gy]/g, '');
    return new RegExp(literal.slice(1, close), flags);
  }

  function parseHasTextArgument(s, start) {
    let i = start;
    if (s[i] !== '(') fail();
    i++;
    while (WHITESPACE.test(s[i] || '')) i++;
    if (s[i] !== '"' && s[i] !== "'") fail();
    const end = groupEnd(s, i);
    const needle = s.slice(i + 1, end - 1).replace(/\\(.)/g, '$1');
    i = end;
    while (WHITESPACE.test(s[i] || '')) i++;
    if (s[i] !== ')') fail();
    return {end: i + 1, needle: normalizeWhitespace(needle).toLowerCase()};
  }

  // One complex selector as [{combinator, css, filters}]; the first step's combinator is null.
  function parseComplex(item) {
    const steps = [];
    let step = {combinator: null, css: '', filters: []};
    let i = 0;
    while (i < item.length) {
      const c = item[i];
      if (WHITESPACE.test(c) || c === '>' || c === '+' || c === '~') {
        let combinator = ' ';
        while (i < item.length && WHITESPACE.test(item[i])) i++;
        if (item[i] === '>' || item[i] === '+' || item[i] === '~') {
          combinator = item[i++];
          while (i < item.length && WHITESPACE.test(item[i])) i++;
        }
        if (i === item.length || (!step.css && !step.filters.length)) fail();
        steps.push(step);
        step = {combinator, css: '', filters: []};
      } else if (c === ':' && item.startsWith(':visible', i) && !/[\w-]/.test(item[i + 8] || '')) {
        step.filters.push({visible: true});
        i += 8;
      } else if (c === ':' && item.startsWith(':has-text', i) && !/[\w-]/.test(item[i + 9] || '')) {
        const arg = parseHasTextArgument(item, i + 9);
        step.filters.push({text: arg.needle});
        i = arg.end;
      } else if (c === ':' && item[i + 1] === ':') {
        step.css += '::';
        i += 2;
      } else if (c === '\\') {
        step.css += item.slice(i, i + 2);
        i += 2;
      } else if (c === '"' || c === "'" || c === '(' || c === '[') {
        const end = groupEnd(item, i);
        step.css += item.slice(i, end);
        i = end;
      } else {
        step.css += c;
        i++;
      }
    }
    steps.push(step);
    return steps;
  }

  // Throws the DOM's SyntaxError when `css` is not a selector the browser accepts.
  function checkCss(css, doc) {
    doc.createDocumentFragment().querySelector(css);
  }

  function parseCssPart(part, doc) {
    return splitTopLevel(part, ',').map((raw) => {
      const item = raw.trim();
      if (!item) fail();
      const steps = parseComplex(item);
      if (steps.every((step) => !step.filters.length)) {
        checkCss(item, doc);
        return {css: item};
      }
      for (const step of steps) checkCss(step.css || '*', doc);
      return {steps};
    });
  }

  function parseSelector(selector, doc) {
    if (typeof selector !== 'string') fail();
    const chain = [];
    let rest = selector;
    for (;;) {
      rest = rest.replace(/^\s+/, '');
      let partEnd;
      if (rest.startsWith('text=')) {
        partEnd = regexEnd(rest, 5);
        chain.push({regex: makeRegex(rest.slice(5, partEnd))});
      } else {
        partEnd = indexOfTopLevel(rest, '>>', 0);
        const part = rest.slice(0, partEnd);
        if (!part.trim()) fail();
        chain.push({items: parseCssPart(part, doc)});
      }
      rest = rest.slice(partEnd).replace(/^\s+/, '');
      if (!rest) return chain;
      if (!rest.startsWith('>>')) fail();
      rest = rest.slice(2);
    }
  }

  // ---- Matching -----------------------------------------------------------------------------

  function passesFilters(el, filters, texts) {
    for (const filter of filters) {
      if (filter.visible && !isVisible(el)) return false;
      if (filter.text !== undefined && !texts.lowerText(el).includes(filter.text)) return false;
    }
    return true;
  }

  // Right-to-left match of steps[0..index] with `el` standing for steps[index].
  function matchesSteps(el, steps, index, texts) {
    const step = steps[index];
    if (!el.matches(step.css || '*') || !passesFilters(el, step.filters, texts)) return false;
    if (index === 0) return true;
    const prev = index - 1;
    switch (step.combinator) {
      case '>':
        return !!el.parentElement && matchesSteps(el.parentElement, steps, prev, texts);
      case '+':
        return !!el.previousElementSibling && matchesSteps(el.previousElementSibling, steps, prev, texts);
      case '~':
        for (let s = el.previousElementSibling; s; s = s.previousElementSibling) {
          if (matchesSteps(s, steps, prev, texts)) return true;
        }
        return false;
      default:
        for (let a = el.parentElement; a; a = a.parentElement) {
          if (matchesSteps(a, steps, prev, texts)) return true;
        }
        return false;
    }
  }

  function queryItem(item, scope, texts) {
    if (item.css) return Array.from(scope.querySelectorAll(item.css));
    const last = item.steps.length - 1;
    const candidates = scope.querySelectorAll(item.steps[last].css || '*');
    return Array.from(candidates).filter((el) => matchesSteps(el, item.steps, last, texts));
  }

  // The deepest descendants of `scope` whose text matches: no child element's text matches too.
  function queryText(regex, scope, texts, out) {
    let anyMatched = false;
    for (let el = scope.firstElementChild; el; el = el.nextElementSibling) {
      if (TEXTLESS_TAGS.has(el.localName)) continue;
      const childMatched = queryText(regex, el, texts, out);
      const matched = regex.test(texts.text(el));
      if (matched && !childMatched) out.push(el);
      anyMatched = anyMatched || matched;
    }
    return anyMatched;
  }

  function inDocumentOrder(elements) {
    const unique = Array.from(new Set(elements));
    // DOCUMENT_POSITION_FOLLOWING = 4
    return unique.sort((a, b) => (a === b ? 0 : a.compareDocumentPosition(b) & 4 ? -1 : 1));
  }

  function query(selector, root) {
    const scope = root || document;
    const texts = new TextCache();
    let chain;
    try {
      chain = parseSelector(selector, scope.ownerDocument || scope);
    } catch (e) {
      if (e instanceof ParseError || e.name === 'SyntaxError') {
        throw new Error('Unsupported selector: ' + selector);
      }
      throw e;
    }
    let scopes = [scope];
    for (const part of chain) {
      const found = [];
      for (const s of scopes) {
        if (part.regex) queryText(part.regex, s, texts, found);
        else for (const item of part.items) found.push(...queryItem(item, s, texts));
      }
      const ordered = scopes.length === 1 && part.items && part.items.length === 1;
      scopes = ordered ? found : inDocumentOrder(found);
    }
    return scopes;
  }

  // ---- Roles and accessible names -----------------------------------------------------------

  const NAME_FROM_CONTENT = new Set([
    'button', 'cell', 'checkbox', 'columnheader', 'gridcell', 'heading', 'link', 'menuitem',
    'option', 'radio', 'row', 'rowheader', 'switch', 'tab', 'tooltip', 'treeitem',
  ]);
  const TEXTBOX_ROLES = new Set(['textbox', 'searchbox', 'combobox']);
  const INPUT_ROLES = {
    button: 'button', submit: 'button', reset: 'button', image: 'button',
    checkbox: 'checkbox', radio: 'radio', range: 'slider', number: 'spinbutton',
    search: 'searchbox', text: 'textbox', email: 'textbox', tel: 'textbox', url: 'textbox',
  };
  const TAG_ROLES = {
    button: 'button', textarea: 'textbox', ul: 'list', ol: 'list', li: 'listitem',
    nav: 'navigation', main: 'main', dialog: 'dialog', option: 'option', table: 'table',
    h1: 'heading', h2: 'heading', h3: 'heading', h4: 'heading', h5: 'heading', h6: 'heading',
  };

  function implicitRole(el) {
    switch (el.localName) {
      case 'a':
      case 'area':
        return el.hasAttribute('href') ? 'link' : null;
      case 'img':
        return el.getAttribute('alt') === '' ? 'presentation' : 'img';
      case 'select':
        return el.multiple || el.size > 1 ? 'listbox' : 'combobox';
      case 'input': {
        const role = INPUT_ROLES[el.type] || null;
        const withList = el.hasAttribute('list') && (role === 'textbox' || role === 'searchbox');
        return withList ? 'combobox' : role;
      }
      default:
        return TAG_ROLES[el.localName] || null;
    }
  }

  function roleOf(el) {
    const explicit = (el.getAttribute('role') || '').trim().split(/\s+/)[0].toLowerCase();
    return explicit || implicitRole(el);
  }

  function isHiddenFromAssistiveTech(el) {
    if (el.closest('[aria-hidden="true" i]')) return true;
    if (styleOf(el).visibility !== 'visible') return true;
    for (let e = el; e; e = e.parentElement) {
      if (styleOf(e).display === 'none') return true;
    }
    return false;
  }

  // Text of a subtree as assistive technology reads it; `skip` is a control inside its label.
  function contentName(node, skip) {
    let text = '';
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 3) {
        text += child.data;
      } else if (isElement(child) && child !== skip && !TEXTLESS_TAGS.has(child.localName)) {
        const style = styleOf(child);
        if (child.getAttribute('aria-hidden') === 'true' || style.display === 'none') continue;
        const label = (child.getAttribute('aria-label') || '').trim();
        const alt = child.localName === 'img' ? child.getAttribute('alt') || '' : '';
        const own = label || alt || contentName(child, skip);
        text += style.display.startsWith('inline') ? own : ' ' + own + ' ';
      }
    }
    return normalizeWhitespace(text);
  }

  function accessibleName(el, role) {
    const doc = el.ownerDocument;
    const labelledBy = (el.getAttribute('aria-labelledby') || '').trim();
    if (labelledBy) {
      const parts = labelledBy.split(/\s+/).map((id) => doc.getElementById(id)).filter(Boolean);
      const text = normalizeWhitespace(parts.map((part) => contentName(part, el)).join(' '));
      if (text) return text;
    }
    const ariaLabel = normalizeWhitespace(el.getAttribute('aria-label') || '');
    if (ariaLabel) return ariaLabel;
    if (el.labels && el.labels.length) {
      const text = normalizeWhitespace(Array.from(el.labels, (l) => contentName(l, el)).join(' '));
      if (text) return text;
    }
    if (el.localName === 'img' || el.localName === 'area' || (el.localName === 'input' && el.type === 'image')) {
      const alt = normalizeWhitespace(el.getAttribute('alt') || '');
      if (alt) return alt;
    }
    if (el.localName === 'input' && ['button', 'submit', 'reset'].includes(el.type)) {
      const value = normalizeWhitespace(el.value || '');
      if (value) return value;
    }
    if (NAME_FROM_CONTENT.has(role)) {
      const text = contentName(el, null);
      if (text) return text;
    }
    const title = normalizeWhitespace(el.getAttribute('title') || '');
    if (title) return title;
    if (TEXTBOX_ROLES.has(role)) return normalizeWhitespace(el.getAttribute('placeholder') || '');
    return '';
  }

  function queryByRole(role, name, root) {
    const scope = root || document;
    const wantedRole = String(role).toLowerCase();
    const wantedName = name == null ? '' : normalizeWhitespace(String(name)).toLowerCase();
    return Array.from(scope.querySelectorAll('*')).filter((el) => {
      if (roleOf(el) !== wantedRole || isHiddenFromAssistiveTech(el)) return false;
      return !wantedName || accessibleName(el, wantedRole).toLowerCase().includes(wantedName);
    });
  }

  // ---- Element state ------------------------------------------------------------------------

  const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'tel', 'url', 'password', 'number']);

  function isVisible(el) {
    if (!isElement(el) || !el.isConnected) return false;
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && styleOf(el).visibility === 'visible';
  }

  function isEnabled(el) {
    return !el.matches(':disabled') && !el.closest('[aria-disabled="true" i]');
  }

  function isEditable(el) {
    if (!isEnabled(el)) return false;
    if (el.localName === 'textarea') return !el.readOnly;
    if (el.localName === 'input') return TEXT_INPUT_TYPES.has(el.type) && !el.readOnly;
    return !!el.isContentEditable;
  }

  function rect(el) {
    const box = el.getBoundingClientRect();
    return {x: box.x, y: box.y, width: box.width, height: box.height};
  }

  const api = Object.freeze({
    query,
    queryByRole,
    isVisible,
    innerText: (el) => ('innerText' in el ? el.innerText : el.textContent),
    textContent: (el) => el.textContent,
    normalizedText: (el) => new TextCache().text(el),
    actionability: (el) => ({
      attached: el.isConnected,
      visible: isVisible(el),
      enabled: isEnabled(el),
      editable: isEditable(el),
    }),
    clickPoint: (el) => {
      // Instant, so that a page's smooth scrolling cannot move the element after we measure it.
      el.scrollIntoView({block: 'center', behavior: 'instant'});
      const box = el.getBoundingClientRect();
      return {x: box.x + box.width / 2, y: box.y + box.height / 2};
    },
    rect,
  });
  Object.defineProperty(globalThis, '__hdSelectors', {value: api, enumerable: false});
})();

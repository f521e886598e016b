// Element operations of the browser layer, run in the isolated world after the selector engine
// (`__hdSelectors`). Defines `__hdDom`. A locator arrives as its steps: {selector}, {role, name}
// or {index}, each applied to the matches of the steps before it, starting from the document.
//
// Operations on one element answer {state: 'ok', value}, {state: 'none'} (no match yet),
// {state: 'many', count} (a strictness violation), {state: 'wait', reason} (not actionable
// yet) or {state: 'error', message}; the caller polls until a final answer.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(globalThis, '__hdDom')) return;
  const engine = globalThis.__hdSelectors;

  function inDocumentOrder(elements) {
    return elements.sort((a, b) =>
      a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);
  }

  function resolve(steps) {
    let found = [document];
    for (const step of steps) {
      if ('index' in step) {
        const i = step.index < 0 ? found.length + step.index : step.index;
        found = i >= 0 && i < found.length ? [found[i]] : [];
        continue;
      }
      const next = new Set();
      for (const root of found) {
        const matches = 'role' in step ? engine.queryByRole(step.role, step.name, root)
                                       : engine.query(step.selector, root);
        for (const el of matches) next.add(el);
      }
      found = found.length > 1 ? inDocumentOrder([...next]) : [...next];
    }
    return found.filter((el) => el.nodeType === 1);
  }

  // Runs `action` on the one element of `steps`, turning failures into answers.
  function onElement(steps, action) {
    try {
      const found = resolve(steps);
      if (found.length === 0) return {state: 'none'};
      if (found.length > 1) return {state: 'many', count: found.length};
      return action(found[0]);
    } catch (e) {
      return {state: 'error', message: e instanceof Error ? e.message : String(e)};
    }
  }

  const ok = (value) => ({state: 'ok', value});
  const sameRect = (a, b) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

  // An element is stable when its box has not changed since the previous poll, shortly before.
  const lastSeen = new WeakMap();
  function isStable(el) {
    const now = performance.now();
    const rect = engine.rect(el);
    const previous = lastSeen.get(el);
    lastSeen.set(el, {rect, at: now});
    return !!previous && now - previous.at < 1000 && sameRect(rect, previous.rect);
  }

  const api = {
    // The number of matches, or an error answer.
    count: (steps) => {
      try {
        return ok(resolve(steps).length);
      } catch (e) {
        return {state: 'error', message: e.message};
      }
    },
    // Every match, in document order (for evaluating over all of them at once).
    matches: (steps) => resolve(steps),
    // Answers once any match is visible (for waiting on a selector).
    anyVisible: (steps) => {
      try {
        return resolve(steps).some((el) => engine.isVisible(el)) ? ok(true) : {state: 'none'};
      } catch (e) {
        return {state: 'error', message: e.message};
      }
    },
    attribute: (steps, name) => onElement(steps, (el) => ok(el.getAttribute(name))),
    innerText: (steps) => onElement(steps, (el) => ok(engine.innerText(el))),
    innerHTML: (steps) => onElement(steps, (el) => ok(el.innerHTML)),
    isVisible: (steps) => {
      const answer = onElement(steps, (el) => ok(engine.isVisible(el)));
      return answer.state === 'none' ? ok(false) : answer;
    },
    // The element itself, or the answer as JSON text when there is not exactly one.
    element: (steps) => {
      const answer = onElement(steps, (el) => ok(el));
      return answer.state === 'ok' ? answer.value : JSON.stringify(answer);
    },
    // Ready for a click when attached, visible, enabled and stable.
    clickPoint: (steps) => onElement(steps, (el) => {
      const state = engine.actionability(el);
      if (!state.attached || !state.visible) return {state: 'wait', reason: 'element is not visible'};
      if (!state.enabled) return {state: 'wait', reason: 'element is not enabled'};
      if (!isStable(el)) return {state: 'wait', reason: 'element is not stable'};
      return ok(engine.clickPoint(el));
    }),
    // Focuses an editable element and selects its content, so typed text replaces it.
    selectForFill: (steps) => onElement(steps, (el) => {
      const state = engine.actionability(el);
      if (!state.attached || !state.visible) return {state: 'wait', reason: 'element is not visible'};
      if (!state.editable) {
        const editableKind = el.localName === 'input' || el.localName === 'textarea' || el.isContentEditable;
        if (!editableKind) return {state: 'error', message: 'Element is not an <input>, <textarea> or [contenteditable] element'};
        return {state: 'wait', reason: 'element is not editable'};
      }
      el.focus();
      if (el.localName === 'input' || el.localName === 'textarea') {
        el.select();
      } else {
        const range = el.ownerDocument.createRange();
        range.selectNodeContents(el);
        const selection = el.ownerDocument.defaultView.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      }
      return ok(true);
    }),
    focus: (steps) => onElement(steps, (el) => {
      if (!el.isConnected) return {state: 'none'};
      el.focus();
      return ok(true);
    }),
    // The document's HTML with its doctype.
    content: () => {
      const doctype = document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '';
      return doctype + (document.documentElement ? document.documentElement.outerHTML : '');
    },
  };
  Object.defineProperty(globalThis, '__hdDom', {value: Object.freeze(api), enumerable: false});
})();

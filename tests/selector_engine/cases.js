// Tables of selector engine cases, run once every fixture frame has loaded. Each case writes one
// line "PASS <group>: <case>" or "FAIL <group>: <case>: <why>" into #results, then "DONE".
'use strict';

const q = (selector, want, root) => ({kind: 'query', selector, want, root});
const role = (roleName, name, want, root) => ({kind: 'role', roleName, name, want, root});
const bad = (selector) => ({kind: 'error', selector});
const check = (label, run, want) => ({kind: 'check', label, run, want});

const GROUPS = [
  {name: 'visible', frame: 'visibility', cases: [
    q('a:visible', ['shown', 'outside-g', 'revealed']),
    q('div.g a:visible', ['shown']),
    q('div:visible > a', ['shown', 'none', 'hidden', 'outside-g']),
    q('#boxes > :visible', ['g1', 'g2', 'transparent']),
    q('#boxes > *:visible', ['g1', 'g2', 'transparent']),
    q('#empty:visible, #zero-width:visible, #zero-size:visible', []),
    q('#collapsed:visible, #in-none:visible, #in-hidden:visible', []),
    q('#none:visible, #shown', ['shown']),
    check('isVisible per element', (doc) => ['shown', 'none', 'hidden', 'zero-size', 'transparent']
        .map((id) => __hdSelectors.isVisible(doc.getElementById(id))), [true, false, false, false, true]),
  ]},
  {name: 'has-text', frame: 'text', cases: [
    q('p:has-text("hello world")', ['greeting']),
    q('#card :has-text("world")', ['greeting', 'who']),
    q('div:has-text("World")', ['card']),
    q('div:has-text("secret"), div:has-text("styled"), div:has-text("NoScriptText")', []),
    q('button:has-text("accept all")', ['accept-en']),
    q('button:has-text( "ACCEPT   all" )', ['accept-en']),
    q("a:has-text('(ok)')", ['tricky']),
    q('a:has-text("Say \\"hi\\", (ok) >> go")', ['tricky']),
    q('li:has-text("all") > button', ['accept-en', 'reject']),
    q('#li1 ~ li:has-text("all")', ['li2', 'li3']),
    q('#li1 + li button:visible', ['accept-en']),
    check('normalizedText leaves scripts out', (doc) =>
        __hdSelectors.normalizedText(doc.getElementById('card')), 'Hello World'),
  ]},
  {name: 'text-regex', frame: 'text', cases: [
    q('text=/^Accept all$/', ['d-accept', 'o-accept']),
    q('text=/^accept all$/i', ['accept-en', 'd-accept', 'o-accept']),
    q('text=/Accept all/g', ['d-accept', 'o-accept']),
    q('text=/World/', ['who']),
    q('text=/Price: 100 yen/', ['price']),
    q('text=/100/', ['amount']),
    q('text=/Secret|Styled/', []),
    q('text=/[/]?すべて同意/', ['accept-ja']),
  ]},
  {name: 'lists-and-chains', frame: 'text', cases: [
    q('button:has-text("すべて同意する"), button:has-text("Accept all")', ['accept-ja', 'accept-en']),
    q('#reject, #accept-ja', ['accept-ja', 'reject']),
    q('#who, b, p b', ['who']),
    q('#menu >> button', ['accept-ja', 'accept-en', 'reject']),
    q('#menu li >> button:has-text("all")', ['accept-en', 'reject']),
    q('li >> text=/all/i', ['accept-en', 'reject']),
    q('div >> span', ['d-accept', 'd-more', 'o-accept']),
    q('div[role="dialog"] >> text=/^(すべて承諾|Accept all|Alle akzeptieren)$/', ['d-accept']),
    q('div[role="dialog"]>>span>>text=/more/i', []),
    q('text=/Price/ >> span', ['amount']),
    q('#quotes >> text=/[(]ok[)] >>/', ['tricky']),
    q('span', ['d-accept', 'd-more'], 'dialog'),
    q('text=/Accept all/', ['d-accept'], 'dialog'),
    q('div', [], 'dialog-body'),
    q('no-such-element', []),
  ]},
  {name: 'roles', frame: 'roles', cases: [
    role('combobox', '検索', ['q']),
    role('combobox', 'language', ['lang']),
    role('combobox', null, ['q', 'lang']),
    role('listbox', 'colours', ['colours']),
    role('option', 'red', ['red']),
    role('textbox', 'e-mail', ['email']),
    role('textbox', 'your NAME', ['name']),
    role('textbox', 'search the', ['placeholder']),
    role('textbox', 'postcode', ['titled']),
    role('textbox', 'phone', ['phone']),
    role('textbox', '', ['email', 'name', 'placeholder', 'titled', 'phone']),
    role('button', 'send', ['send']),
    role('button', 'close', ['close']),
    role('link', '次へ', ['next']),
    role('link', 'next', ['span-link', 'labelled', 'image-link']),
    role('link', 'older posts', ['blocks']),
    role('heading', 'contact', ['heading']),
    role('link', '次へ', [], 'search-form'),
  ]},
  {name: 'actions', frame: 'actions', cases: [
    check('actionability', (doc) => Object.fromEntries(
        ['enabled', 'disabled', 'in-disabled-fieldset', 'aria-disabled', 'text', 'readonly',
         'checkbox', 'area', 'editable', 'plain'].map((id) => {
          const a = __hdSelectors.actionability(doc.getElementById(id));
          return [id, [a.attached, a.visible, a.enabled, a.editable].map(Number).join('')];
        })), {
      'enabled': '1110', 'disabled': '1100', 'in-disabled-fieldset': '1100',
      'aria-disabled': '1100', 'text': '1111', 'readonly': '1110', 'checkbox': '1110',
      'area': '1111', 'editable': '1111', 'plain': '1110',
    }),
    check('actionability of a detached element', (doc) =>
        __hdSelectors.actionability(doc.createElement('button')),
        {attached: false, visible: false, enabled: true, editable: false}),
    check('clickPoint scrolls the element under the point', (doc) => {
      const far = doc.getElementById('far');
      const point = __hdSelectors.clickPoint(far);
      const box = __hdSelectors.rect(far);
      return [doc.elementFromPoint(point.x, point.y) === far,
              point.x === box.x + box.width / 2 && point.y === box.y + box.height / 2,
              box.width, box.height];
    }, [true, true, 100, 40]),
    check('clickPoint on a page zoomed to half size', (doc) => {
      doc.body.style.zoom = '50%';
      const far = doc.getElementById('far');
      const point = __hdSelectors.clickPoint(far);
      const hit = doc.elementFromPoint(point.x, point.y) === far;
      doc.body.style.zoom = '';
      return hit;
    }, true),
    check('innerText and textContent', (doc) => {
      const el = doc.getElementById('enabled');
      return [__hdSelectors.innerText(el), __hdSelectors.textContent(el)];
    }, ['OK', 'OK']),
  ]},
  {name: 'errors', frame: 'text', cases: [
    '', '   ', 'a >>', '>> a', 'a >> >> b', 'a,,b', 'a,', ', a', 'div[', 'a[href="x]', 'a > > b',
    'div:no-such-pseudo', 'css=a', 'text=/unterminated', 'text=/(/', 'text=//', 'text=foo',
    'text="foo"', 'text=/a/ b', 'a:has-text(foo)', 'a:has-text("x"', 'a:has-text("x") >', 'a:not(:visible)',
    'a:visible(1)',
  ].map(bad).concat([
    check('non-string selector', () => errorOf(() => __hdSelectors.query(null, document)),
        'Unsupported selector: null'),
    check('global is not enumerable', () =>
        [Object.keys(window).includes('__hdSelectors'), typeof window.__hdSelectors], [false, 'object']),
  ])},
];

function errorOf(run) {
  try {
    run();
    return 'no error';
  } catch (e) {
    return e.message;
  }
}

const describe = (elements) => elements.map((el) => el.id || el.localName);
const show = (value) => JSON.stringify(value);

function runCase(c, doc) {
  const root = c.root ? doc.getElementById(c.root) : doc;
  switch (c.kind) {
    case 'query':
      return [c.selector + (c.root ? ' in #' + c.root : ''),
              describe(__hdSelectors.query(c.selector, root)), c.want];
    case 'role':
      return [c.roleName + ' "' + c.name + '"' + (c.root ? ' in #' + c.root : ''),
              describe(__hdSelectors.queryByRole(c.roleName, c.name, root)), c.want];
    case 'error':
      return [show(c.selector), errorOf(() => __hdSelectors.query(c.selector, root)),
              'Unsupported selector: ' + c.selector];
    default:
      return [c.label, c.run(doc), c.want];
  }
}

window.addEventListener('load', () => {
  const lines = [];
  for (const group of GROUPS) {
    const doc = document.getElementById(group.frame).contentDocument;
    for (const c of group.cases) {
      let label = c.selector || c.label || c.roleName;
      try {
        const [name, got, want] = runCase(c, doc);
        label = name;
        const ok = show(got) === show(want);
        lines.push((ok ? 'PASS ' : 'FAIL ') + group.name + ': ' + name +
                   (ok ? '' : ': got ' + show(got) + ', want ' + show(want)));
      } catch (e) {
        lines.push('FAIL ' + group.name + ': ' + label + ': threw ' + e);
      }
    }
  }
  lines.push('DONE');
  document.getElementById('results').textContent = lines.join('\n');
});

// For each element given, in order: [tag name in small letters, rendered text, href, id, class];
// an absent attribute is null.
(elements) => elements.map((el) => [
  el.tagName.toLowerCase(),
  'innerText' in el ? el.innerText : el.textContent,
  el.getAttribute('href'),
  el.getAttribute('id'),
  el.getAttribute('class'),
])

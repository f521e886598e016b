// The page's title, the rendered text of each element given (its <body>), and its HTML with the
// doctype, read in one go so that all three describe the same document.
(bodies) => [
  document.title,
  bodies.map((el) => ('innerText' in el ? el.innerText : el.textContent)),
  (document.doctype ? new XMLSerializer().serializeToString(document.doctype) : '') +
      (document.documentElement ? document.documentElement.outerHTML : ''),
]

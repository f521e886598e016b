// Makes an automated page look like an ordinary browser tab to the scripts of
// the site: runs before the page's own scripts, in every frame.
(() => {
  const define = (object, name, value) => {
    try {
      Object.defineProperty(object, name, { get: () => value, configurable: true });
    } catch (_) {
      // A property the browser locked down stays as it is.
    }
  };

  define(Navigator.prototype, 'webdriver', undefined);
  define(Navigator.prototype, 'languages', ['ja-JP', 'ja', 'en-US', 'en']);
  define(Navigator.prototype, 'hardwareConcurrency', 8);
  define(Navigator.prototype, 'deviceMemory', 8);

  if (navigator.plugins.length === 0) {
    const names = ['PDF Viewer', 'Chrome PDF Viewer', 'Chromium PDF Viewer'];
    const plugins = names.map((name) => ({ name, filename: 'internal-pdf-viewer', description: 'Portable Document Format', length: 0 }));
    define(Navigator.prototype, 'plugins', plugins);
  }

  if (!window.chrome) {
    define(window, 'chrome', { runtime: {}, app: { isInstalled: false } });
  }

  // Headless Chromium answers "denied" for notifications while reporting "default".
  const originalQuery = navigator.permissions && navigator.permissions.query;
  if (originalQuery) {
    navigator.permissions.query = (parameters) =>
      parameters && parameters.name === 'notifications'
        ? Promise.resolve({ state: Notification.permission, onchange: null })
        : originalQuery.call(navigator.permissions, parameters);
  }

  // Headless renders without a WebGL vendor; report a common one.
  const patchWebGl = (prototype) => {
    if (!prototype) return;
    const getParameter = prototype.getParameter;
    prototype.getParameter = function (parameter) {
      if (parameter === 37445) return 'Intel Inc.';               // UNMASKED_VENDOR_WEBGL
      if (parameter === 37446) return 'Intel Iris OpenGL Engine'; // UNMASKED_RENDERER_WEBGL
      return getParameter.call(this, parameter);
    };
  };
  patchWebGl(window.WebGLRenderingContext && WebGLRenderingContext.prototype);
  patchWebGl(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype);
})();

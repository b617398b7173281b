// One Vite project builds every page. Each page of the application's asset
// table is an entry; the modules that several pages share are cut into the
// named chunks "index" (page bridge core, React, UI kit), "ui-kit" (the kit's
// stylesheet and React's DOM renderer), "i18n", "toolbar" and "frames".
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const root = import.meta.dirname;

export const PAGE_ENTRIES = {
  overlay: 'overlay/index.html',
  'pin-host': 'pin-host/index.html',
  'scroll-hud': 'scroll-hud/index.html',
  'scroll-shade': 'scroll-shade/index.html',
  settings: 'settings/index.html',
  'tray-menu': 'tray-menu/index.html',
  'permission-notice': 'permission-notice/index.html',
  print: 'print.html',
  smoke: 'smoke.html',
};

// Order matters: the first group whose test matches takes the module.
export const CHUNK_GROUPS = [
  { name: 'ui-kit', test: /node_modules[\\/](react-dom|scheduler)[\\/]|assets[\\/]ui-kit[\\/].*\.css$/ },
  { name: 'index', test: /node_modules[\\/]react[\\/]|assets[\\/]bridge[\\/]|assets[\\/]ui-kit[\\/]|rolldown[\\/]runtime/ },
  { name: 'i18n', test: /assets[\\/]i18n[\\/]/ },
  { name: 'toolbar', test: /assets[\\/](toolbar|annotation)[\\/]/ },
  { name: 'frames', test: /assets[\\/]frames[\\/]/ },
];

export default defineConfig({
  root,
  base: '/',
  // Settings values that the build passes in (CMake cache variables).
  envPrefix: 'VITE_',
  plugins: [react()],
  server: { port: 1430, strictPort: true },
  build: {
    outDir: process.env.TARVIO_PAGES_OUT_DIR || resolve(root, 'dist'),
    emptyOutDir: true,
    target: 'es2022',
    // The asset protocol serves every file; nothing is inlined as data URLs so
    // that each script keeps one hash the security policy can name.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: Object.fromEntries(
        Object.entries(PAGE_ENTRIES).map(([name, file]) => [name, resolve(root, file)]),
      ),
      output: {
        codeSplitting: { groups: CHUNK_GROUPS, includeDependenciesRecursively: false },
      },
    },
  },
});

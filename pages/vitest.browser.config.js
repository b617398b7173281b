// Page behaviour: built pages in Debian's Chromium (playwright-core), served by
// a loopback static server with the application's security policy and a fake
// bridge in place of the back end.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.spec.js'],
    exclude: ['node_modules/**', 'dist/**'],
    globalSetup: ['tests/rig/global-setup.js'],
    setupFiles: ['tests/rig/setup-file.js'],
    testTimeout: 30000,
    hookTimeout: 60000,
    // One Chromium per file; files run one at a time to keep the machine calm.
    fileParallelism: false,
  },
});

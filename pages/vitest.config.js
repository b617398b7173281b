// Page logic: pure modules and React components under jsdom.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  root: import.meta.dirname,
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: [
      'assets/**/*.test.{js,jsx,mjs}',
      'overlay/**/*.test.{js,jsx,mjs}',
      'pin-host/**/*.test.{js,jsx,mjs}',
      'scroll-hud/**/*.test.{js,jsx,mjs}',
      'scroll-shade/**/*.test.{js,jsx,mjs}',
      'settings/**/*.test.{js,jsx,mjs}',
      'tray-menu/**/*.test.{js,jsx,mjs}',
      'permission-notice/**/*.test.{js,jsx,mjs}',
      'tests/unit/**/*.test.{js,jsx,mjs}',
    ],
    exclude: ['node_modules/**', 'dist/**'],
  },
});

// Page logic: pure modules and React components under jsdom.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  root: import.meta.dirname,
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: [
      'assets/**/*.test.{js,jsx}',
      'overlay/**/*.test.{js,jsx}',
      'pin-host/**/*.test.{js,jsx}',
      'scroll-hud/**/*.test.{js,jsx}',
      'scroll-shade/**/*.test.{js,jsx}',
      'settings/**/*.test.{js,jsx}',
      'tray-menu/**/*.test.{js,jsx}',
      'permission-notice/**/*.test.{js,jsx}',
      'tests/unit/**/*.test.{js,jsx}',
    ],
    exclude: ['node_modules/**', 'dist/**'],
  },
});

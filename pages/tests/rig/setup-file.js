// Runs in every browser test file: the file's shared Chromium is closed after it.
import { afterAll } from 'vitest';
import { closeSharedChromium } from './chromium.js';

afterAll(closeSharedChromium);

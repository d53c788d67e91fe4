import { panelSuite } from './lib/flows.mjs';

panelSuite('chromium');

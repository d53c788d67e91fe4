import { panelSuite } from './lib/flows.mjs';
import { startupSuite } from './lib/startup.mjs';

startupSuite('chromium');
panelSuite('chromium');

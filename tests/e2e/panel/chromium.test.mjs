import { panelSuite } from './lib/flows.mjs';
import { screenSuite } from './lib/screen.mjs';
import { startupSuite } from './lib/startup.mjs';

startupSuite('chromium');
screenSuite('chromium');
panelSuite('chromium');

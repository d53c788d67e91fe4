import { panelSuite } from './lib/flows.mjs';
import { screenSuite } from './lib/screen.mjs';
import { startupSuite } from './lib/startup.mjs';

startupSuite('webkit');
screenSuite('webkit');
panelSuite('webkit');

import './settings.css';
import { createRoot } from 'react-dom/client';
import { PreferencesApp } from './app.jsx';
import { createAccountGlue } from './account/glue.js';
import { pageServices } from './bridge.js';
import { createPageThemeController } from './theme.js';
import { createUpdateController } from './update/controller.js';

const services = pageServices(window);
const theme = createPageThemeController(window);

createRoot(document.getElementById('app')).render(
  <PreferencesApp services={services} theme={theme} account={createAccountGlue()}
    updates={createUpdateController()} win={window} />,
);

import './settings.css';
import { createRoot } from 'react-dom/client';
import { PreferencesApp } from './app.jsx';
import { createAccountGlue } from './account/glue.js';
import { createAccountHost } from './account/host.js';
import { pageServices } from './bridge.js';
import { createPageThemeController } from './theme.js';
import { createUpdaterAdapter } from './update/adapter.js';

const services = pageServices(window);
const theme = createPageThemeController(window);
// The account service's origin is a setting of the build; the page's
// security policy admits exactly that origin.
const account = createAccountGlue({
  scheme: 'tarvio',
  clientId: 'tarvio',
  productName: 'Tarvio',
  host: createAccountHost({ invoke: services.invoke, listen: services.listen }),
  builtInUrl: import.meta.env.VITE_ACCOUNT_ORIGIN,
});
const updater = createUpdaterAdapter({
  invoke: services.invoke,
  listen: services.listen,
  updateEnabled: services.settingsApi.updateEnabled,
});

createRoot(document.getElementById('app')).render(
  <PreferencesApp services={services} theme={theme} account={account} updater={updater} win={window} />,
);

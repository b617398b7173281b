// Message catalogue. Placeholder until the catalogue lands: English only.
const EN = { appName: 'Tarvio' };

export function t(key, lang = 'en') {
  void lang;
  return EN[key] ?? '';
}

// Tells screen readers what just happened where nothing on screen says it
// in words (a row moved by keyboard, a list sorted).

let region = null;

export function announce(text) {
  if (!region) {
    region = document.createElement('div');
    region.id = 'announce';
    region.className = 'sr-only';
    region.setAttribute('aria-live', 'polite');
    document.body.append(region);
  }
  // Cleared first, so that the same words twice are read twice.
  region.textContent = '';
  setTimeout(() => { region.textContent = text; }, 30);
}

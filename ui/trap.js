// Keeps Tab and Shift+Tab inside an open dialog: the page behind it is
// covered, so the keyboard must not wander there.

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]):not([hidden]), [tabindex]:not([tabindex="-1"])';

export function trapTab(e, dialog) {
  if (e.key !== 'Tab') return;
  const stops = [...dialog.querySelectorAll(FOCUSABLE)].filter((el) => el.offsetParent !== null);
  if (!stops.length) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const at = document.activeElement;
  if (!dialog.contains(at) || (e.shiftKey ? at === first : at === last)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }
}

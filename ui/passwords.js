// Passwords typed for protected PDFs: held in memory for their file only,
// given to pdf.js and sent with a run's form, never kept anywhere else.

const typed = new WeakMap();

export const passwordOf = (file) => typed.get(file);

export function setPassword(file, password) {
  if (password) typed.set(file, password);
  else typed.delete(file);
}

// pdf.js's failure for a file that needs a password: 'needed' when none
// was given, 'wrong' when the one given doesn't open it, else null.
export function lockOf(e) {
  if (e?.name !== 'PasswordException') return null;
  return e.code === 2 ? 'wrong' : 'needed';
}

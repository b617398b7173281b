import { acceleratorText } from '../accelerator.js';

// A read-only field that records the next key press as an accelerator.
// Escape gives up, Backspace or Delete clears (the back end then puts the
// default back), a lone modifier waits for the key.
export function HotkeyRecorder({ name, value, ariaLabel, recording, onFocus, onBlur, onCancel, onClear, onRecord }) {
  const onKeyDown = (event) => {
    event.preventDefault();
    const field = event.currentTarget;
    if (event.key === 'Escape') {
      field.blur();
      onCancel();
    } else if (event.key === 'Backspace' || event.key === 'Delete') {
      field.blur();
      onClear();
    } else {
      const text = acceleratorText(event);
      if (text === null) return;
      field.blur();
      onRecord(text);
    }
  };
  return (
    <input type="text" name={name} value={value} readOnly required aria-label={ariaLabel}
      className={recording ? 'hotkey-input is-recording' : 'hotkey-input'}
      onFocus={onFocus} onBlur={onBlur} onKeyDown={onKeyDown} onBeforeInput={(event) => event.preventDefault()} />
  );
}

// Undo/redo store of one editor. Every step keeps a full deep copy of the
// shape list; callers never hold an object that lives inside the store.
import { cloneShape, cloneShapes } from './shapes.js';

export class AnnotationHistory {
  #past = [];
  #current;
  #future = [];

  constructor(initial = []) {
    this.#current = cloneShapes(initial);
  }

  get shapes() { return cloneShapes(this.#current); }
  get canUndo() { return this.#past.length > 0; }
  get canRedo() { return this.#future.length > 0; }

  #commit(list) {
    this.#past.push(cloneShapes(this.#current));
    this.#current = cloneShapes(list);
    this.#future = [];
  }

  add(shape) {
    this.#commit([...this.#current, cloneShape(shape)]);
  }

  remove(id) {
    const next = this.#current.filter((s) => s.id !== id);
    if (next.length !== this.#current.length) this.#commit(next);
  }

  replace(shape) {
    const index = this.#current.findIndex((s) => s.id === shape.id);
    if (index < 0) return;
    const next = this.#current.slice();
    next[index] = cloneShape(shape);
    this.#commit(next);
  }

  // Second and later moves of one gesture: no step, so undo goes back to
  // before the whole gesture.
  replaceTransient(shape) {
    const index = this.#current.findIndex((s) => s.id === shape.id);
    if (index >= 0) this.#current[index] = cloneShape(shape);
  }

  undo() {
    if (this.#past.length === 0) return false;
    const previous = this.#past.pop();
    this.#future.push(cloneShapes(this.#current));
    this.#current = cloneShapes(previous);
    return true;
  }

  redo() {
    if (this.#future.length === 0) return false;
    const next = this.#future.pop();
    this.#past.push(cloneShapes(this.#current));
    this.#current = cloneShapes(next);
    return true;
  }

  clear() {
    this.#past = [];
    this.#current = [];
    this.#future = [];
  }
}

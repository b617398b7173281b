// Annotation module. Placeholder until the annotation model lands.
import './toolbar.css';

export const ANNOTATION_TOOLS = [];

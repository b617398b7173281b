// Shows the toolbar, its open panel and the magnifier, for looking at.
import { AnnotationToolbar } from '../../assets/toolbar/toolbar.js';
import { Magnifier } from '../../assets/toolbar/magnifier.js';
const f = () => {};
const t = new AnnotationToolbar({ onTool: f, onColor: f, onWidth: f, onOpacity: f, onUndo: f, onRedo: f, onClear: f,
  onScrollCapture: f, onScanQrcode: f, onOcrText: f, onToggleFrame: f, onCopy: f, onSave: f, onPrint: f });
t.show({ left: 20, top: 400 });
t.update({ tool: 'line', color: '#ff3b30', width: 4, opacity: 1, canUndo: true, canRedo: false, frameOn: true });
t.setMoreOpen(true);
const c = document.getElementById('c');
c.style.position = 'absolute'; c.style.top = '420px';
const ctx = c.getContext('2d');
const g = ctx.createLinearGradient(0, 0, 600, 0); g.addColorStop(0, '#f00'); g.addColorStop(1, '#00f');
ctx.fillStyle = g; ctx.fillRect(0, 0, 600, 300);
const src = document.createElement('canvas'); src.width = 600; src.height = 300; src.getContext('2d').drawImage(c, 0, 0);
const m = new Magnifier();
m.draw(ctx, src, (x, y) => { const d = src.getContext('2d').getImageData(x, y, 1, 1).data; return { r: d[0], g: d[1], b: d[2] }; }, 300, 60, 600, 300, 'hex');
document.title = 'ready';
    

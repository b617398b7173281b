import { useEffect, useRef } from 'react';
import { composeFramedImage, frameDisplayName, loadFrameImage } from '../../assets/frames/index.js';

let sample = null;

// The picture every card frames: drawn once per page and shared.
export function framePreviewSample(doc = document) {
  if (sample) return sample;
  const canvas = doc.createElement('canvas');
  canvas.width = 640;
  canvas.height = 400;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas 2d context unavailable');
  const gradient = ctx.createLinearGradient(0, 0, 640, 400);
  gradient.addColorStop(0, '#3b82f6');
  gradient.addColorStop(1, '#1f5fbf');
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, 640, 400);
  ctx.fillStyle = 'rgba(255, 255, 255, 0.95)';
  ctx.fillRect(52, 48, 536, 304);
  ctx.fillStyle = '#cbd5e1';
  for (let i = 0; i < 5; i += 1) ctx.fillRect(76, 92 + 46 * i, 488 - 56 * i, 18);
  sample = canvas;
  return sample;
}

// One device frame to choose, with the sample composed into it.
export function FrameCard({ frame, language, selected, onChoose }) {
  const canvasRef = useRef(null);
  useEffect(() => {
    let alive = true;
    loadFrameImage(frame)
      .then((image) => {
        if (!alive) return;
        const composed = composeFramedImage(framePreviewSample(), frame, image, language);
        const canvas = canvasRef.current;
        canvas.width = composed.width;
        canvas.height = composed.height;
        canvas.getContext('2d').drawImage(composed, 0, 0);
      })
      .catch((error) => {
        if (alive) console.error('shell preview render failed', frame.id, error);
      });
    return () => {
      alive = false;
    };
  }, [frame, language]);
  return (
    <button type="button" className={selected ? 'shell-card on' : 'shell-card'} aria-pressed={selected}
      data-frame={frame.id} onClick={() => onChoose(frame.id)}>
      <div className="thumb"><canvas ref={canvasRef} aria-hidden="true" /></div>
      <span className="shell-caption">{frameDisplayName(frame, language)}</span>
    </button>
  );
}

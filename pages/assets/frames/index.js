// Device frames. Placeholder until the frames land.
export const DEVICE_FRAMES = [];

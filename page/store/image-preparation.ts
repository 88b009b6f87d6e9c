/**
 * Preparation of a pasted or dropped image before it is stored: downscaled to
 * a maximum side and re-encoded as WebP, kept only when that saves bytes.
 */

export interface PrepareImageOptions {
  /** Longest side in pixels after scaling; default 2048. */
  maxDimension?: number;
  /** WebP quality between 0 and 1; default 0.85. */
  quality?: number;
  /** Smaller data is stored as it is; default 225,280 bytes. */
  minBytesToCompress?: number;
}

export interface PreparedImage {
  /** The data to store: the WebP encoding, or the input itself. */
  blob: Blob;
  convertedToWebp: boolean;
}

/** A decoded image; `close` releases its memory. */
export interface DecodedImage {
  readonly width: number;
  readonly height: number;
  close(): void;
}

/** Decoding and encoding, separated so the choice logic runs without a browser. */
export interface ImageCodec<Image extends DecodedImage = DecodedImage> {
  decode(data: Blob): Promise<Image>;
  /** Draws `image` at width × height and encodes it; null when the canvas gives no data. */
  encode(image: Image, width: number, height: number, type: string, quality: number): Promise<Blob | null>;
}

const DEFAULTS: Required<PrepareImageOptions> = {
  maxDimension: 2048,
  quality: 0.85,
  minBytesToCompress: 225_280,
};

/**
 * Width and height that fit `maxDimension` on the longer side, keeping the
 * aspect ratio; each side rounded and at least 1. Unchanged when it fits.
 */
export function scaledSize(width: number, height: number, maxDimension: number): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= maxDimension) return { width, height };
  const scale = maxDimension / longer;
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

/** createImageBitmap and a document canvas, or null outside a browser page. */
export function browserImageCodec(): ImageCodec<ImageBitmap> | null {
  if (typeof document === 'undefined' || typeof createImageBitmap !== 'function') return null;
  return {
    decode: (data) => createImageBitmap(data),
    encode: (image, width, height, type, quality) =>
      new Promise((resolve) => {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        if (!context) {
          resolve(null);
          return;
        }
        context.imageSmoothingQuality = 'high';
        context.drawImage(image, 0, 0, width, height);
        canvas.toBlob(resolve, type, quality);
      }),
  };
}

/**
 * The data to store for an image. Small images, GIFs (which may be animated)
 * and SVGs come back unchanged; others are scaled to fit `maxDimension` and
 * encoded as WebP, which is used only when the platform produced WebP that is
 * smaller than the input. Never rejects: any failure gives back the input.
 */
export async function prepareImage(
  data: Blob,
  options: PrepareImageOptions = {},
  codec: ImageCodec | null = browserImageCodec(),
): Promise<PreparedImage> {
  const maxDimension = options.maxDimension ?? DEFAULTS.maxDimension;
  const quality = options.quality ?? DEFAULTS.quality;
  const minBytesToCompress = options.minBytesToCompress ?? DEFAULTS.minBytesToCompress;
  const unchanged: PreparedImage = { blob: data, convertedToWebp: false };
  const type = data.type.toLowerCase();
  if (data.size < minBytesToCompress || type === 'image/gif' || type === 'image/svg+xml' || !codec) {
    return unchanged;
  }
  let image: DecodedImage | null = null;
  try {
    image = await codec.decode(data);
    const size = scaledSize(image.width, image.height, maxDimension);
    const encoded = await codec.encode(image, size.width, size.height, 'image/webp', quality);
    if (encoded && encoded.type === 'image/webp' && encoded.size < data.size) {
      return { blob: encoded, convertedToWebp: true };
    }
    return unchanged;
  } catch {
    return unchanged;
  } finally {
    try {
      image?.close();
    } catch {
      // Releasing is best effort; the data to store is already decided.
    }
  }
}

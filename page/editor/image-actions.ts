// Images into the note: a blob stored and linked where the caret is, a file
// the user picks, files dropped on the text. Preparing, storing and writing
// the Markdown is image-insertion.ts; this part supplies the editor's state
// and the page's pickers.

import type { AssetStorage } from '../store/asset-storage';
import { prepareImage } from '../store/image-preparation';
import type { PreparedImage } from '../store/image-preparation';
import { insertImage } from './commands/image-insertion';
import type { EditorCore } from './editor-core';
import { collapsedSelection } from './model/position';
import type { Position } from './model/position';
import { pickImageWithInput } from './view/image-picker';

/** The page's image services; read when an image comes in. */
export interface ImageServices {
  /** Prepares an image for storage (downscaling, WebP). */
  prepareImage?: (image: Blob) => Promise<PreparedImage>;
  /** Lets the user choose one image file; null when cancelled. */
  pickFile?: () => Promise<File | null>;
}

export interface ImageActionsHost extends Pick<EditorCore, 'buffer' | 'selection' | 'setSelection' | 'applyChange' | 'focus'> {
  assetStore(): AssetStorage;
}

export class ImageActions {
  constructor(
    private readonly host: ImageActionsHost,
    private readonly services: ImageServices,
  ) {}

  /** Stores `image` and inserts its Markdown where the caret is when the path arrives; resolves to the path. */
  insertBlob(image: Blob, name?: string): Promise<string> {
    const host = this.host;
    return insertImage(
      {
        buffer: host.buffer,
        currentSelection: () => host.selection(),
        assetStore: () => host.assetStore(),
        prepareImage: this.services.prepareImage ?? ((data) => prepareImage(data)),
        applyChange: (from, to, text, after) => {
          host.applyChange(from, to, text, after);
        },
      },
      image,
      name,
    );
  }

  /** Lets the user choose an image file and inserts it. */
  async pickFile(): Promise<void> {
    const pick = this.services.pickFile ?? pickImageWithInput;
    const file = await pick();
    if (file) await this.insertBlob(file, file.name);
    this.host.focus();
  }

  /** Dropped files: the images among them are inserted at the drop point, one after another. */
  async dropFiles(files: readonly File[], position: Position): Promise<void> {
    const images = files.filter((f) => f.type.startsWith('image/'));
    if (images.length === 0) return;
    this.host.setSelection(collapsedSelection(position), true);
    for (const image of images) await this.insertBlob(image, image.name);
  }
}

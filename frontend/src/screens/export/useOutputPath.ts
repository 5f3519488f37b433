// The export's output folder: the Desktop's export folder by default, a
// typed path, or one picked in the folder dialog. Once the default is
// known, `afterDefault` runs (the screen then asks whether a job runs).

import { useEffect, useState } from 'react';
import { dialog, path } from '../../services';
import { OUTPUT_FOLDER_NAME } from './options';

export function useOutputPath(afterDefault: () => Promise<void>) {
  // Empty (the field shows its placeholder) until the Desktop folder is known.
  const [outputPath, setOutputPath] = useState('');

  useEffect(() => {
    let live = true;
    (async () => {
      const desktop = await path.desktopDir();
      const joined = await path.join(desktop, OUTPUT_FOLDER_NAME);
      if (!live) {
        return;
      }
      // A path typed meanwhile stays.
      setOutputPath((current) => (current === '' ? joined : current));
      await afterDefault();
    })().catch((error: unknown) => console.error('Failed to initialize desktop path or progress:', error));
    return () => {
      live = false;
    };
  }, [afterDefault]);

  const browse = async () => {
    try {
      const chosen = await dialog.open({ directory: true });
      if (chosen) {
        setOutputPath(chosen);
      }
    } catch (error) {
      console.error('The folder picker failed:', error);
    }
  };

  return { outputPath, setOutputPath, browse };
}

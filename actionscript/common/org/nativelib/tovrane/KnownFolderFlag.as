package org.nativelib.tovrane
{
    /**
     * Windows' <code>KNOWN_FOLDER_FLAG</code> bits worth passing to
     * <code>Tovrane.getKnownFolder()</code>; combine them with <code>|</code>.
     * They go to Windows as given.
     *
     * @see Tovrane#getKnownFolder()
     */
    public final class KnownFolderFlag
    {
        /** Creates the folder when it does not exist yet. */
        public static const CREATE:int = 0x8000;

        /** Gives the folder's path without checking that it exists. */
        public static const DONT_VERIFY:int = 0x4000;

        /** Gives the folder's own path, not an alias of it. */
        public static const NO_ALIAS:int = 0x1000;

        /** Gives the folder's default path, not the one the user moved it to. */
        public static const DEFAULT_PATH:int = 0x400;
    }
}

package org.nativelib.tovrane
{
    /**
     * Windows' <code>KNOWN_FOLDER_FLAG</code> bits for
     * <code>Tovrane.getKnownFolder()</code>; combine them with <code>|</code>.
     * They go to Windows as given, and each says what Windows documents of it
     * for <code>SHGetKnownFolderPath</code>.
     *
     * @see Tovrane#getKnownFolder()
     */
    public final class KnownFolderFlag
    {
        /**
         * Creates the folder when it does not exist yet; when it cannot be created,
         * the answer is <code>""</code>.
         */
        public static const CREATE:int = 0x8000;

        /**
         * Gives the folder's path without checking that the folder is there;
         * without it, a folder that is absent or cannot be reached gives
         * <code>""</code>.
         */
        public static const DONT_VERIFY:int = 0x4000;

        /**
         * Changes no answer: Windows documents that this flag has no effect on the
         * path that <code>SHGetKnownFolderPath</code>, which
         * <code>getKnownFolder</code> calls, gives. It is kept so that code that
         * names it still compiles.
         */
        public static const NO_ALIAS:int = 0x1000;

        /**
         * Gives the folder's default path, not the one the user moved it to.
         * Windows also checks that the folder is there, unless
         * <code>DONT_VERIFY</code> is set too: a folder whose default place no
         * longer exists gives <code>""</code>, and
         * <code>DEFAULT_PATH | DONT_VERIFY</code> gives the path anyway.
         */
        public static const DEFAULT_PATH:int = 0x400;
    }
}

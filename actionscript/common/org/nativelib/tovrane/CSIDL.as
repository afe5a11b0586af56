package org.nativelib.tovrane
{
    /**
     * Windows' numbers for its special folders (<code>CSIDL</code> values), for
     * <code>Tovrane.getSpecialFolder()</code>. Windows knows more than these; any
     * of its numbers may be passed as it stands.
     *
     * @see Tovrane#getSpecialFolder()
     */
    public final class CSIDL
    {
        /** The user's documents folder. */
        public static const PERSONAL:int = 0x05;

        /** The folder of the user's desktop files. */
        public static const DESKTOPDIRECTORY:int = 0x10;

        /** The user's roaming application data: <code>%APPDATA%</code>. */
        public static const APPDATA:int = 0x1A;

        /** The user's local application data: <code>%LOCALAPPDATA%</code>. */
        public static const LOCAL_APPDATA:int = 0x1C;

        /** Application data shared by all users: <code>%ProgramData%</code>. */
        public static const COMMON_APPDATA:int = 0x23;

        /** The Windows folder. */
        public static const WINDOWS:int = 0x24;

        /** The system folder, as the calling process sees it. */
        public static const SYSTEM:int = 0x25;

        /**
         * The program files folder of the calling process's kind: for a 32-bit
         * application on 64-bit Windows, "Program Files (x86)".
         */
        public static const PROGRAM_FILES:int = 0x26;
    }
}

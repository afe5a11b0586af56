package org.nativelib.tovrane
{
    /**
     * Windows' identifiers of the known folders applications ask for most, in the
     * form <code>Tovrane.getKnownFolder()</code> takes them. Windows knows more than
     * these; any of its identifiers may be passed in the same form, braces included.
     * A folder that came after Windows Vista gives <code>""</code> on the versions
     * before it.
     *
     * @see Tovrane#getKnownFolder()
     */
    public final class KnownFolder
    {
        /** The user's Downloads folder, wherever the user moved it. */
        public static const DOWNLOADS:String = "{374DE290-123F-4565-9164-39C4925E467B}";

        /** The user's Documents folder. */
        public static const DOCUMENTS:String = "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}";

        /** The user's desktop folder. */
        public static const DESKTOP:String = "{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}";

        /** The user's Pictures folder. */
        public static const PICTURES:String = "{33E28130-4E1E-4676-835A-98395C3BC3BB}";

        /** The user's Music folder. */
        public static const MUSIC:String = "{4BD8D571-6D19-48D3-BE97-422220080E43}";

        /** The user's Videos folder. */
        public static const VIDEOS:String = "{18989B1D-99B5-455B-841C-AB7C74E4DDFC}";

        /** The user's roaming application data: <code>%APPDATA%</code>. */
        public static const ROAMING_APP_DATA:String = "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}";

        /** The user's local application data: <code>%LOCALAPPDATA%</code>. */
        public static const LOCAL_APP_DATA:String = "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}";

        /** The user's local application data for programs of low integrity. */
        public static const LOCAL_APP_DATA_LOW:String = "{A520A1A4-1780-4FF6-BD18-167343C5AF16}";

        /** Application data shared by all users: <code>%ProgramData%</code>. */
        public static const PROGRAM_DATA:String = "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}";

        /**
         * The program files folder of the calling process's kind: for a 32-bit
         * application on 64-bit Windows, "Program Files (x86)".
         */
        public static const PROGRAM_FILES:String = "{905E63B6-C1BF-494E-B29C-65B732D3D21A}";

        /** The 32-bit program files folder: "Program Files (x86)" on 64-bit Windows. */
        public static const PROGRAM_FILES_X86:String = "{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}";

        /** The folder shared by all users: <code>%PUBLIC%</code>. */
        public static const PUBLIC:String = "{DFDF76A2-C82A-4D63-906A-5644AC457385}";

        /** The Downloads folder shared by all users. */
        public static const PUBLIC_DOWNLOADS:String = "{3D644C9B-1FB8-4F30-9B45-F670235F79C0}";

        /** The user's Saved Games folder. */
        public static const SAVED_GAMES:String = "{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}";

        /** The user's profile folder: <code>%USERPROFILE%</code>. */
        public static const PROFILE:String = "{5E6C858F-0E22-4760-9AFE-EA3317B67173}";

        /** The Windows folder. */
        public static const WINDOWS:String = "{F38BF404-1D43-42F2-9305-67DE0B28FC23}";

        /** The system folder. */
        public static const SYSTEM:String = "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}";

        /** The folder of the fonts installed for all users. */
        public static const FONTS:String = "{FD228CB7-AE11-4AE3-864C-16F3910AB8FE}";

        /** The user's Startup folder, whose programs start at sign-in. */
        public static const STARTUP:String = "{B97D20BB-F46A-4C97-BA10-5E3608430854}";

        /** The user's Templates folder. */
        public static const TEMPLATES:String = "{A63293E8-664E-48DB-A079-DF759E0509F7}";
    }
}

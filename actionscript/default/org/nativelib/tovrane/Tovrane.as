package org.nativelib.tovrane
{
    import flash.system.Capabilities;

    /**
     * The extension where the runtime loads no native library of it: on platforms
     * other than Windows, and on Windows when the package lacks the platform of the
     * application's architecture. The same members as on Windows, each giving the
     * answer it gives there on failure.
     */
    public final class Tovrane
    {
        /** The extension's ID, as the extension descriptor names it. */
        public static const EXTENSION_ID:String = "org.nativelib.tovrane";

        /** Always false: there is no native library on this platform. */
        public static function get isSupported():Boolean
        {
            return false;
        }

        /**
         * Why the extension does not answer here: the runtime loaded this default
         * implementation. On Windows it does so only when the package lacks the
         * platform of the application's architecture; elsewhere there is no native
         * library.
         */
        public static function get unsupportedReason():String
        {
            if (Capabilities.os.indexOf("Windows") == 0)
            {
                return "Tovrane has no native library for this application's architecture: on Windows the AIR "
                    + "runtime loads this default implementation only when the package lacks the platform of the "
                    + "application's architecture (Windows-x86 for a 32-bit application, Windows-x86-64 for a "
                    + "64-bit one): package the application with Tovrane.ane, which carries both.";
            }
            return "Tovrane has no native library on this platform: it answers only in Windows applications, "
                + "32-bit or 64-bit, where the AIR runtime loads Tovrane.dll; elsewhere the runtime loads this "
                + "default implementation, whose members answer \"\" or null.";
        }

        /** Always <code>""</code>. */
        public static function getComputerName():String
        {
            return "";
        }

        /** Always <code>""</code>. */
        public static function getModuleFileName():String
        {
            return "";
        }

        /**
         * Always <code>""</code>.
         *
         * @param csidl Windows' number of the folder.
         */
        public static function getSpecialFolder(csidl:int):String
        {
            return "";
        }

        /**
         * Always <code>""</code>.
         *
         * @param id the folder's <code>KNOWNFOLDERID</code> in registry form.
         * @param flags <code>KNOWN_FOLDER_FLAG</code> bits.
         */
        public static function getKnownFolder(id:String, flags:int = 0):String
        {
            return "";
        }

        /**
         * Always <code>null</code>.
         *
         * @param keyPath the key's path below <code>HKEY_LOCAL_MACHINE</code>.
         * @param valueName the value's name.
         */
        public static function readRegString(keyPath:String, valueName:String):String
        {
            return null;
        }

        /** Does nothing: there is no context to release. */
        public static function dispose():void
        {
        }
    }
}

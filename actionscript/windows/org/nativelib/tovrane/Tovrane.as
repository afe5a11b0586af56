package org.nativelib.tovrane
{
    import flash.external.ExtensionContext;

    /**
     * Facts about the Windows machine and the application's process that the
     * runtime does not give: the computer's name, the executable's path, the
     * special folders and string values of the local machine's registry.
     *
     * <p>The class opens the extension's context on first use and keeps it until
     * <code>dispose()</code>. No member throws: when the native library is not
     * there, or a call fails, the answer is the one each member names for
     * failure.</p>
     *
     * @example
     * <listing version="3.0">
     * var appData:String = Tovrane.getSpecialFolder(CSIDL.APPDATA);
     * var product:String = Tovrane.readRegString(
     *     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName");
     * </listing>
     */
    public final class Tovrane
    {
        /** The extension's ID, as the extension descriptor names it. */
        public static const EXTENSION_ID:String = "org.nativelib.tovrane";

        private static var context:ExtensionContext;

        /**
         * Whether the native library is there to answer: true when the
         * extension's context could be opened.
         */
        public static function get isSupported():Boolean
        {
            return openContext() != null;
        }

        /**
         * The computer's name, or <code>""</code> when Windows gives none.
         */
        public static function getComputerName():String
        {
            return textOf(callNative("getComputerName"));
        }

        /**
         * The full path of the application's executable (not of the native
         * library), however long, or <code>""</code> when Windows gives none.
         */
        public static function getModuleFileName():String
        {
            return textOf(callNative("getModuleFileName"));
        }

        /**
         * The path of a special folder, or <code>""</code> when Windows gives
         * none, for instance for a number it does not know.
         *
         * @param csidl Windows' number of the folder; <code>CSIDL</code> names
         * the common ones.
         */
        public static function getSpecialFolder(csidl:int):String
        {
            return textOf(callNative("getSpecialFolder", csidl));
        }

        /**
         * A value under <code>HKEY_LOCAL_MACHINE</code>, read as text: from the
         * 64-bit view of the registry, or from the 32-bit view when the 64-bit
         * one has no such value. A value of any type is read up to its first zero
         * character.
         *
         * @param keyPath the key's path below <code>HKEY_LOCAL_MACHINE</code>,
         * with backslashes.
         * @param valueName the value's name; <code>""</code> names the key's
         * default value.
         * @return the value's text, or <code>null</code> when neither view has
         * it whole, or when an argument is <code>null</code>. A value is read
         * whole when its data is at most 8,192 bytes: up to 4,095 characters and
         * their terminator, or 4,096 stored without one.
         */
        public static function readRegString(keyPath:String, valueName:String):String
        {
            var answer:Object = callNative("readRegString", keyPath, valueName);
            return answer is String ? answer as String : null;
        }

        /**
         * Releases the extension's context. A later call opens a new one. The
         * context is forgotten even when the runtime fails to release it, and that
         * failure is not thrown to the caller.
         */
        public static function dispose():void
        {
            if (context != null)
            {
                var disposed:ExtensionContext = context;
                context = null;
                try
                {
                    disposed.dispose();
                }
                catch (error:Error)
                {
                }
            }
        }

        private static function openContext():ExtensionContext
        {
            if (context == null)
            {
                try
                {
                    context = ExtensionContext.createExtensionContext(EXTENSION_ID, null);
                }
                catch (error:Error)
                {
                    context = null;
                }
            }
            return context;
        }

        private static function callNative(name:String, ...args):Object
        {
            var opened:ExtensionContext = openContext();
            if (opened == null)
            {
                return null;
            }
            try
            {
                return opened.call.apply(opened, [name].concat(args));
            }
            catch (error:Error)
            {
            }
            return null;
        }

        private static function textOf(answer:Object):String
        {
            return answer is String ? answer as String : "";
        }
    }
}

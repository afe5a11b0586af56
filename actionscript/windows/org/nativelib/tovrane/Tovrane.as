package org.nativelib.tovrane
{
    import flash.external.ExtensionContext;
    import flash.system.ApplicationDomain;

    /**
     * Facts about the Windows machine and the application's process that the
     * runtime does not give: the computer's name, the executable's path, the
     * special and known folders, and string values of the local machine's
     * registry.
     *
     * <p>The class opens the extension's context on first use, checks once that
     * the native library answers, and keeps both until <code>dispose()</code>.
     * No member throws: when the extension is not there, or its native library
     * does not answer, <code>isSupported</code> is false,
     * <code>unsupportedReason</code> says why, and every member gives the answer
     * it names for failure without calling the native library.</p>
     *
     * @example
     * <listing version="3.0">
     * if (Tovrane.isSupported) {
     *     var appData:String = Tovrane.getSpecialFolder(CSIDL.APPDATA);
     * } else {
     *     trace(Tovrane.unsupportedReason);
     * }
     * </listing>
     */
    public final class Tovrane
    {
        /** The extension's ID, as the extension descriptor names it. */
        public static const EXTENSION_ID:String = "org.nativelib.tovrane";

        /** The runtime's class for extensions; only the AIR runtime has it. */
        private static const CONTEXT_CLASS:String = "flash.external.ExtensionContext";

        /** The native function that shows the library answers: the cheapest one. */
        private static const PROBE:String = "getModuleFileName";

        // The context, typed loosely so that this class still loads where the
        // runtime's class is missing; null until opened.
        private static var context:Object;
        private static var checked:Boolean = false;
        private static var reason:String = "";

        /**
         * Whether the native library answers: true only when the extension's
         * context could be opened and a native call through it returned without
         * throwing. The answer is kept until <code>dispose()</code>; when it is
         * false, <code>unsupportedReason</code> says why.
         */
        public static function get isSupported():Boolean
        {
            return check() == "";
        }

        /**
         * Why the extension does not answer, as one sentence that says what
         * happened and what to check, or <code>""</code> when
         * <code>isSupported</code> is true. It is one of these:
         *
         * <ul>
         * <li>The code is not running on the AIR runtime, which alone has the
         * extension API: for instance an application compiled with the package
         * on the library path instead of the external library path, run in
         * Flash Player.</li>
         * <li>The runtime made no context for the extension
         * (<code>createExtensionContext</code> threw or gave null): the
         * application descriptor's <code>&lt;extensions&gt;</code> lacks its ID,
         * or the runtime could not find or run the extension's initializer in
         * <code>Tovrane.dll</code>. The runtime's error, when it gave one, is
         * named.</li>
         * <li>The native library did not answer: the context exists, but a call
         * threw, most often <code>ArgumentError</code> #3500. The runtime's own
         * error text is named; the likely causes are a <code>Tovrane.dll</code>
         * that Windows refused to load (security software blocked or quarantined
         * it, or a DLL it needs is missing), or a damaged package.</li>
         * </ul>
         *
         * <p>Where the runtime loads the extension's default implementation (on
         * Windows, when the package lacks this application's architecture;
         * elsewhere, always), that implementation says so instead.</p>
         */
        public static function get unsupportedReason():String
        {
            return check();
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
         * The path of a known folder, whole at any length, or <code>""</code> when
         * Windows gives none: for a folder this Windows does not know (one that
         * came after Vista, on an older one), a virtual folder without a path, or
         * a folder that does not exist and is not to be created; or for an
         * identifier not exactly in the registry form below.
         *
         * @param id the folder's <code>KNOWNFOLDERID</code> in registry form:
         * 38 characters, <code>{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}</code>,
         * hexadecimal digits of either case, braces included;
         * <code>KnownFolder</code> names the common ones.
         * @param flags <code>KNOWN_FOLDER_FLAG</code> bits, passed to Windows as
         * given; <code>KnownFolderFlag</code> names those worth using.
         */
        public static function getKnownFolder(id:String, flags:int = 0):String
        {
            return textOf(callNative("getKnownFolder", id, flags));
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
         * Releases the extension's context and forgets whether the native library
         * answers: the next member opens a new context and checks again. The
         * context is forgotten even when the runtime fails to release it, and that
         * failure is not thrown to the caller.
         */
        public static function dispose():void
        {
            var disposed:Object = context;
            context = null;
            checked = false;
            reason = "";
            if (disposed != null)
            {
                try
                {
                    disposed.dispose();
                }
                catch (error:Error)
                {
                }
            }
        }

        /** Opens the context and checks the library once; the reason, or "". */
        private static function check():String
        {
            if (!checked)
            {
                checked = true;
                reason = open();
            }
            return reason;
        }

        private static function open():String
        {
            if (!ApplicationDomain.currentDomain.hasDefinition(CONTEXT_CLASS))
            {
                return "Tovrane is not running on the AIR runtime, which alone has the extension API: run the "
                    + "application with adl or installed on the runtime, and compile it with Tovrane.ane on the "
                    + "external library path, not the library path.";
            }
            var made:Object;
            var refusal:String = "";
            try
            {
                made = ExtensionContext.createExtensionContext(EXTENSION_ID, null);
            }
            catch (error:Error)
            {
                refusal = " (" + error + ")";
            }
            if (made == null)
            {
                return "The AIR runtime does not know the extension " + EXTENSION_ID + refusal + ": list it in the "
                    + "application descriptor's <extensions> as <extensionID>" + EXTENSION_ID + "</extensionID>; "
                    + "when it is listed, the runtime could not find or run the extension's initializer in "
                    + "Tovrane.dll: package the application again with Tovrane.ane.";
            }
            context = made;
            try
            {
                made.call(PROBE);
            }
            catch (error:Error)
            {
                return "The extension's native library did not answer (" + error + "): Windows may have refused to "
                    + "load Tovrane.dll (security software blocked or quarantined it, or a DLL it needs is missing), "
                    + "or the application's copy of the package is damaged: check the security software's log, and "
                    + "package the application again with Tovrane.ane.";
            }
            return "";
        }

        /** The native function's answer; null, without a call, when the library does not answer. */
        private static function callNative(name:String, ...args):Object
        {
            if (check() != "")
            {
                return null;
            }
            try
            {
                return context.call.apply(context, [name].concat(args));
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

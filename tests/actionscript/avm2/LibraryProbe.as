package
{
    import flash.desktop.NativeProcess;
    import flash.display.DisplayObject;
    import flash.display.Loader;
    import flash.display.Sprite;
    import flash.events.Event;
    import flash.events.IOErrorEvent;
    import flash.external.ExtensionContext;
    import flash.net.URLLoader;
    import flash.net.URLRequest;
    import flash.system.ApplicationDomain;
    import flash.system.LoaderContext;
    import flash.utils.ByteArray;
    import flash.utils.getDefinitionByName;

    /**
     * Loads a shipped library.swf as the runtime loads an extension's library (its
     * bytes, into the application's own domain), reaches its classes by name and
     * drives every member of Tovrane against the stand-in ExtensionContext in each
     * of its modes; then loads the same bytes again into a domain of their own,
     * beside the probe's, where the runtime's ExtensionContext is missing as it is
     * in Flash Player, and drives them there. With an example to run, it then loads the example application
     * into the same domain, shows it, and reports the text it shows, the report
     * program's adapters among it from the stand-in NativeProcess.
     *
     * <p>Its parameters: <code>library</code>, the library.swf's address, and
     * <code>example</code>, the example's, or none. Each finding is traced as one
     * line, <code>PROBE</code> and a JSON text, the last one <code>PROBE
     * {"done":true}</code>.</p>
     */
    public class LibraryProbe extends Sprite
    {
        private static const MODES:Array = [ExtensionContext.ANSWER, ExtensionContext.NO_CONTEXT,
                ExtensionContext.CREATION_THROWS, ExtensionContext.CALL_THROWS, ExtensionContext.NOT_A_STRING,
                ExtensionContext.DISPOSE_THROWS, ExtensionContext.NO_NATIVE_LIBRARY];

        /** The scenario of a library loaded where the runtime's class is missing. */
        private static const NOT_ON_THE_RUNTIME:String = "not on the runtime";

        /** The report program's document that the example is given: a network
         * adapter as Windows names it and its loopback, without a hardware address. */
        private static const SAMPLE_REPORT:String = '[{"adapter_name":"{3C1A6E2F-7B40-4D95-A1C8-5E0F92B4D731}",'
            + '"physical_address":"00-15-5D-4A-21-07","address":["2001:db8:42::17","fe80::8d2c:41ff:fe3b:9a10%12"]},'
            + '{"adapter_name":"{6F2B9D14-0E3C-4A87-B5D2-91C8E7A4F036}","address":["::1"]}]';

        /** Every member once, then dispose() and one member again. */
        private static const STEPS:Array = ["EXTENSION_ID", "isSupported", "unsupportedReason", "getComputerName",
                "getModuleFileName", "getSpecialFolder", "readRegString", "readRegString null", "getKnownFolder",
                "getKnownFolder flags", "dispose", "getComputerName again"];

        private var parameters:Object;
        private var libraryBytes:ByteArray;
        private var scenarios:Array = [];
        private var apart:ApplicationDomain;
        private var exampleLoader:Loader;

        public function LibraryProbe()
        {
            parameters = loaderInfo.parameters;
            fetch(parameters.library, libraryFetched);
        }

        private static function report(finding:Object):void
        {
            trace("PROBE " + JSON.stringify(finding));
        }

        private static function fetch(address:String, fetched:Function):void
        {
            var loader:URLLoader = new URLLoader();
            loader.dataFormat = "binary";
            loader.addEventListener(Event.COMPLETE, fetched);
            loader.addEventListener(IOErrorEvent.IO_ERROR, failedToLoad);
            loader.load(new URLRequest(address));
        }

        /** The bytes' classes into a domain, by default this application's own, as
         * the runtime does. */
        private static function place(bytes:ByteArray, placed:Function, domain:ApplicationDomain = null):Loader
        {
            var loader:Loader = new Loader();
            var context:LoaderContext = new LoaderContext(false, domain || ApplicationDomain.currentDomain);
            context.allowCodeImport = true;
            loader.contentLoaderInfo.addEventListener(Event.COMPLETE, placed);
            loader.contentLoaderInfo.addEventListener(IOErrorEvent.IO_ERROR, failedToLoad);
            loader.loadBytes(bytes, context);
            return loader;
        }

        private static function failedToLoad(event:IOErrorEvent):void
        {
            report({error: "cannot load: " + event.text});
        }

        private static function bytesOf(event:Event):ByteArray
        {
            return URLLoader(event.target).data as ByteArray;
        }

        private function libraryFetched(event:Event):void
        {
            libraryBytes = bytesOf(event);
            place(libraryBytes, libraryPlaced);
        }

        private function libraryPlaced(event:Event):void
        {
            for each (var mode:String in MODES)
            {
                scenarios.push(drive(mode, ApplicationDomain.currentDomain));
            }
            // A domain whose parent is the system's: the probe's stand-in is not there.
            apart = new ApplicationDomain(null);
            place(libraryBytes, placedApart, apart);
        }

        private function placedApart(event:Event):void
        {
            scenarios.push(drive(NOT_ON_THE_RUNTIME, apart));
            report({library: libraryBytes.length, scenarios: scenarios});
            if (parameters.example)
            {
                getDefinitionByName("org.nativelib.tovrane.Tovrane").dispose();
                ExtensionContext.mode = ExtensionContext.SAMPLE;
                ExtensionContext.requests = [];
                NativeProcess.document = SAMPLE_REPORT;
                fetch(parameters.example, exampleFetched);
            }
            else
            {
                report({done: true});
            }
        }

        private function exampleFetched(event:Event):void
        {
            exampleLoader = place(bytesOf(event), examplePlaced);
            addChild(exampleLoader);
        }

        private function examplePlaced(event:Event):void
        {
            report({example: textsOf(exampleLoader.content), requests: ExtensionContext.requests.concat()});
            report({done: true});
        }

        /**
         * Each step's answer, as its type and value, or what it threw, and the
         * requests the stand-in saw, of the library's classes in a domain.
         */
        private static function drive(mode:String, domain:ApplicationDomain):Object
        {
            var tovrane:Object;
            var constants:Object = {};
            try
            {
                tovrane = domain.getDefinition("org.nativelib.tovrane.Tovrane");
                for each (var name:String in ["CSIDL", "KnownFolder", "KnownFolderFlag"])
                {
                    constants[name] = domain.getDefinition("org.nativelib.tovrane." + name);
                }
            }
            catch (error:Error)
            {
                return {mode: mode, error: "the library's classes are not there: " + error.message};
            }
            // A context left open by the previous scenario is closed before the mode
            // changes; only what this scenario asks is kept.
            tovrane.dispose();
            ExtensionContext.mode = mode == NOT_ON_THE_RUNTIME ? ExtensionContext.ANSWER : mode;
            ExtensionContext.requests = [];
            var answers:Array = [];
            for each (var step:String in STEPS)
            {
                try
                {
                    var answer:Object = perform(step, tovrane, constants);
                    answers.push([step, answer === null ? "null" : typeof answer, answer]);
                }
                catch (error:Error)
                {
                    answers.push([step, "threw", error.message]);
                }
            }
            return {mode: mode, answers: answers, requests: ExtensionContext.requests.concat()};
        }

        private static function perform(step:String, tovrane:Object, constants:Object):Object
        {
            switch (step)
            {
                case "EXTENSION_ID":
                    return tovrane.EXTENSION_ID;
                case "isSupported":
                    return tovrane.isSupported;
                case "unsupportedReason":
                    return tovrane.unsupportedReason;
                case "getModuleFileName":
                    return tovrane.getModuleFileName();
                case "getSpecialFolder":
                    return tovrane.getSpecialFolder(constants.CSIDL.APPDATA);
                case "getKnownFolder":
                    return tovrane.getKnownFolder(constants.KnownFolder.DOWNLOADS);
                case "getKnownFolder flags":
                    return tovrane.getKnownFolder(constants.KnownFolder.PUBLIC_DOWNLOADS,
                            constants.KnownFolderFlag.DONT_VERIFY | constants.KnownFolderFlag.CREATE);
                case "readRegString":
                    return tovrane.readRegString("SOFTWARE\\Vendor", "Name");
                case "readRegString null":
                    return tovrane.readRegString(null, null);
                case "dispose":
                    tovrane.dispose();
                    return null;
                case "getComputerName":
                case "getComputerName again":
                    return tovrane.getComputerName();
                default:
                    throw new Error("the probe has no step " + step);
            }
        }

        /** The texts of the text fields among an object's children. */
        private static function textsOf(shown:DisplayObject):Array
        {
            var texts:Array = [];
            var container:Object = shown;
            for (var i:int = 0; container != null && i < container.numChildren; i++)
            {
                var child:Object = container.getChildAt(i);
                if (child.hasOwnProperty("text"))
                {
                    texts.push(child.text);
                }
            }
            return texts;
        }
    }
}

package flash.display
{
    import flash.system.LoaderContext;
    import flash.utils.ByteArray;

    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class Loader extends DisplayObjectContainer
    {
        public function loadBytes(bytes:ByteArray, context:LoaderContext = null):void
        {
        }

        public function get contentLoaderInfo():LoaderInfo
        {
            return null;
        }

        public function get content():DisplayObject
        {
            return null;
        }
    }
}

package flash.desktop
{
    import flash.events.EventDispatcher;
    import flash.utils.IDataInput;

    /**
     * The runtime's class, declared with the members the example uses so that it
     * can be compiled; the runtime supplies the real one.
     */
    public class NativeProcess extends EventDispatcher
    {
        public static function get isSupported():Boolean
        {
            return false;
        }

        public function get standardOutput():IDataInput
        {
            return null;
        }

        public function get standardError():IDataInput
        {
            return null;
        }

        public function start(info:NativeProcessStartupInfo):void
        {
        }
    }
}

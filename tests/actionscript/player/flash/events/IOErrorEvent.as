package flash.events
{
    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class IOErrorEvent extends Event
    {
        public static const IO_ERROR:String = "ioError";

        public function IOErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                text:String = "", id:int = 0)
        {
            super(type, bubbles, cancelable);
        }

        public function get text():String
        {
            return null;
        }
    }
}

package flash.events
{
    /**
     * The player's class, declared with the members the probes and the example use so that they can
     * be compiled; the player supplies the real one.
     */
    public class Event
    {
        public static const COMPLETE:String = "complete";

        public function Event(type:String, bubbles:Boolean = false, cancelable:Boolean = false)
        {
        }

        public function get type():String
        {
            return null;
        }

        public function get target():Object
        {
            return null;
        }
    }
}

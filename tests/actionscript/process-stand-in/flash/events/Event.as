package flash.events
{
    /** The runtime's Event, with the members the report's reader uses. */
    public class Event
    {
        private var eventType:String;

        public function Event(type:String, bubbles:Boolean = false, cancelable:Boolean = false)
        {
            eventType = type;
        }

        public function get type():String
        {
            return eventType;
        }
    }
}

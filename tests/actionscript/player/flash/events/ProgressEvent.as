package flash.events
{
    /**
     * The player's class, declared with the members the probe uses so that it can be
     * compiled; the player supplies the real one.
     */
    public class ProgressEvent extends Event
    {
        public function ProgressEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                bytesLoaded:Number = 0, bytesTotal:Number = 0)
        {
            super(type, bubbles, cancelable);
        }
    }
}

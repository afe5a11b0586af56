package flash.display
{
    import flash.events.EventDispatcher;

    /**
     * The player's class, declared with the members the probes use so that they can
     * be compiled; the player supplies the real one.
     */
    public class DisplayObject extends EventDispatcher
    {
        public function get stage():Stage
        {
            return null;
        }

        public function get loaderInfo():LoaderInfo
        {
            return null;
        }

        public function get x():Number
        {
            return 0;
        }

        public function set x(value:Number):void
        {
        }

        public function get y():Number
        {
            return 0;
        }

        public function set y(value:Number):void
        {
        }

        public function get width():Number
        {
            return 0;
        }

        public function set width(value:Number):void
        {
        }

        public function get height():Number
        {
            return 0;
        }

        public function set height(value:Number):void
        {
        }
    }
}
